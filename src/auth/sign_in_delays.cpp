/*
 * Turns recorded failure times into a wait in whole seconds. Both rules first pass the marks
 * through within, which drops those outside the window and sorts the rest, so callers may give
 * them in any order. The current time is a parameter and nothing is stored, so equal input gives
 * equal answers.
 */
#include "auth/sign_in_delays.hpp"

#include <algorithm>

namespace qel::auth {
namespace {

using std::chrono::milliseconds;

template <class D>
std::int64_t ms(D d) {
  return std::chrono::duration_cast<milliseconds>(d).count();
}

// Marks within `span` of now; those of a clock that runs ahead count, but at most one span.
std::vector<std::int64_t> within(const std::vector<std::int64_t>& marks, std::int64_t span,
                                 std::int64_t now) {
  std::vector<std::int64_t> kept;
  for (std::int64_t m : marks) {
    // A mark exactly one span old has already left the window.
    if (m > now - span && m <= now + span) kept.push_back(m);
  }
  std::sort(kept.begin(), kept.end());
  return kept;
}

std::chrono::seconds wholeSeconds(std::int64_t waitMs) {
  if (waitMs <= 0) return std::chrono::seconds(0);
  // Rounds up, so that a caller who waits this long is not early: 1 ms gives 1 s, 1001 ms gives 2
  // s.
  return std::chrono::seconds((waitMs + 999) / 1000);
}

}  // namespace

std::chrono::seconds DelayAfterFailures(const std::vector<std::int64_t>& marks, std::int64_t free,
                                        std::int64_t now) {
  if (free <= 0) return std::chrono::seconds(0);
  std::vector<std::int64_t> counted = within(marks, ms(kFailureMemory), now);
  const auto n = static_cast<std::int64_t>(counted.size());
  if (n < free) return std::chrono::seconds(0);
  // The bound keeps the shift in range, and 2^20 s is far above the maximum anyway. With free = 3,
  // the third failure gives 1 s, the fifth 4 s and the thirteenth 1024 s, cut to 900 s.
  const std::int64_t doublings = std::min<std::int64_t>(n - free, 20);
  const std::int64_t delayMs =
      std::min<std::int64_t>((std::int64_t{1} << doublings) * 1000, ms(kMaxSignInDelay));
  return wholeSeconds(counted.back() + delayMs - now);
}

std::chrono::seconds WaitForWindow(const std::vector<std::int64_t>& marks, const WindowRule& rule,
                                   std::int64_t now) {
  if (!rule.active()) return std::chrono::seconds(0);
  const std::int64_t span = std::max<std::int64_t>(1, ms(rule.span));
  std::vector<std::int64_t> counted = within(marks, span, now);
  const std::int64_t limit = std::min(rule.limit, AttemptLimiter::kMaxLimit);
  if (static_cast<std::int64_t>(counted.size()) < limit) return std::chrono::seconds(0);
  // With limit 5 and 7 marks this is index 2: once the three oldest have left, four remain and an
  // attempt fits again.
  std::int64_t oldestThatMustGo = counted[counted.size() - static_cast<size_t>(limit)];
  // A mark ahead of now would give more than one span, hence the inner cap.
  return std::max(std::chrono::seconds(1),
                  wholeSeconds(std::min(oldestThatMustGo + span - now, span)));
}

}  // namespace qel::auth
