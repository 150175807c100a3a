#include "http/body_pace.hpp"

#include <algorithm>

namespace qel::http {

BodyPace::BodyPace(size_t bytesPerSecond, std::chrono::milliseconds window,
                   Clock::time_point start)
    : need_(static_cast<size_t>(static_cast<double>(bytesPerSecond) *
                                std::chrono::duration<double>(window).count())),
      tick_(std::max<std::chrono::milliseconds>(window / kTicks, std::chrono::milliseconds(1))),
      start_(start) {}

void BodyPace::arrived(Clock::time_point now, size_t total) {
  if (need_ == 0 || failed_) return;
  long long tick = (now - start_) / tick_;
  // Every tick that passed before these bytes closed with the total before them.
  for (long long k = lastTick_ + 1; k <= tick; ++k) {
    totalAt(k) = total_;
    if (k >= static_cast<long long>(kTicks) && totalAt(k) - totalAt(k - kTicks) < need_) {
      failed_ = true;
      failedTick_ = k;
      return;
    }
  }
  if (tick > lastTick_) lastTick_ = tick;
  total_ = total;
}

BodyPace::Clock::time_point BodyPace::deadline() const {
  if (need_ == 0) return Clock::time_point::max();
  if (failed_) return at(failedTick_);
  // The ticks still to come hold the present total if nothing more arrives; a window whose start
  // is still to come brings nothing, so the search ends within one window.
  const auto window = static_cast<long long>(kTicks);
  for (long long k = std::max(window, lastTick_ + 1);; ++k) {
    size_t before = k - window <= lastTick_ ? totalAt(k - window) : total_;
    if (total_ - before < need_) return at(k);
  }
}

}  // namespace qel::http
