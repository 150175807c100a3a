// How long a sign-in must wait, from the failures counted before it (marks in milliseconds
// since the epoch, as the attempt windows store them). Pure, so every rule has its table test.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "auth/attempt_limiter.hpp"

namespace qel::auth {

// The longest wait the growing delays reach, and how long a failure counts toward them.
inline constexpr std::chrono::seconds kMaxSignInDelay{15 * 60};
inline constexpr std::chrono::hours kFailureMemory{24};

// Failures of one account from one client address or one known device: the first `free` pass
// at once; after each further one the next attempt waits twice as long: 1 s, 2 s, 4 s … up to
// kMaxSignInDelay after the latest failure. Zero when it may go now (or `free` is 0: no rule).
std::chrono::seconds DelayAfterFailures(const std::vector<std::int64_t>& marks, std::int64_t free,
                                        std::int64_t now);

// At most rule.limit failures within rule.span; when full, the wait until enough have left it.
std::chrono::seconds WaitForWindow(const std::vector<std::int64_t>& marks, const WindowRule& rule,
                                   std::int64_t now);

}  // namespace qel::auth
