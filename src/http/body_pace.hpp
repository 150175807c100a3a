// The slowest a request body may arrive: after its first window, every window must bring at
// least the minimum rate's worth of bytes. Without it, a client that sends a byte now and then
// holds a connection, a share of the body budget and a request slot for the whole body time-out.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>

namespace qel::http {

class BodyPace {
 public:
  using Clock = std::chrono::steady_clock;

  // `bytesPerSecond` 0: no minimum. `start`: when the body began (its head was read). The rate
  // is averaged over `window` and checked every tenth of it, from one window after the start.
  BodyPace(size_t bytesPerSecond, std::chrono::milliseconds window, Clock::time_point start);

  // `total` bytes of the body have arrived by `now`.
  void arrived(Clock::time_point now, size_t total);
  // The instant at which the body is too slow unless more of it arrives first (max() for no
  // minimum); at or after it, the request is answered 408.
  Clock::time_point deadline() const;

 private:
  static constexpr size_t kTicks = 10;  // checks per window
  Clock::time_point at(long long tick) const { return start_ + tick_ * tick; }
  size_t& totalAt(long long tick) { return totals_[static_cast<size_t>(tick) % (kTicks + 1)]; }
  size_t totalAt(long long tick) const {
    return totals_[static_cast<size_t>(tick) % (kTicks + 1)];
  }

  const size_t need_;  // bytes each window must bring
  const std::chrono::milliseconds tick_;
  const Clock::time_point start_;
  // The body's total at each tick since start, for the last window and one: enough to compare
  // every tick with the one a window before it.
  std::array<size_t, kTicks + 1> totals_{};
  long long lastTick_ = 0;  // the last tick whose total is known
  size_t total_ = 0;
  bool failed_ = false;
  long long failedTick_ = 0;
};

}  // namespace qel::http
