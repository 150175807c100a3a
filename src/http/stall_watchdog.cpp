/*
 * Measures how late each event loop gets round to a small posted handler. The constructor starts
 * one thread that stays in State::run and posts a beat to each loop that has none pending; the
 * beat runs on the loop's own thread, takes its posting time back out and reports a delay above
 * the threshold. The two sides exchange times through atomics in State, which queued beats keep
 * alive through a shared_ptr. The destructor sets the stop flag, wakes the thread and joins it.
 */
#include "http/stall_watchdog.hpp"

#include <boost/asio/post.hpp>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>

#include "core/log.hpp"

namespace qel::http {
namespace {

using Clock = std::chrono::steady_clock;

std::int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

#ifndef NDEBUG
constexpr std::chrono::milliseconds kDebugThreshold{20};  // generous for sanitizer builds
#else
constexpr std::chrono::milliseconds kDebugThreshold{0};  // off unless asked for
#endif
constexpr std::int64_t kMaxThresholdMs = 60000;

}  // namespace

StallWatch StallWatchFromEnvironment() {
  StallWatch watch;
  watch.threshold = kDebugThreshold;
  if (const char* ms = std::getenv("QEL_IO_STALL_MS")) {
    std::string_view text(ms);
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be a number, so "250ms", a negative or an overflowing value leaves the
    // default in place. "0" turns the watch off and "90000" is cut to 60000.
    if (ec == std::errc() && end == text.data() + text.size() && value >= 0) {
      watch.threshold = std::chrono::milliseconds(std::min(value, kMaxThresholdMs));
    }
  }
  const char* abort = std::getenv("QEL_IO_STALL_ABORT");
  watch.abortOnStall = abort != nullptr && std::string_view(abort) == "1";
  return watch;
}

// One heartbeat per loop at a time: the time it was posted, 0 while none is pending. A loop is
// watched from its first heartbeat on: the first one also waits for its thread to start.
struct StallWatchdog::State {
  State(std::vector<boost::asio::io_context*> l, StallWatch w)
      : loops(std::move(l)), watch(w), posted(loops.size()), armed(loops.size()) {}

  // Stays declared before `posted` and `armed`: members are initialised in declaration order, and
  // both take their size from it.
  std::vector<boost::asio::io_context*> loops;
  const StallWatch watch;
  std::vector<std::atomic<std::int64_t>> posted;
  std::vector<std::atomic<bool>> armed;
  std::mutex mu;
  std::condition_variable wake;
  bool stopping = false;

  std::int64_t thresholdNs() const {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(watch.threshold).count();
  }

  void report(size_t loop, std::int64_t lateNs) const {
    std::string index = std::to_string(loop);
    std::string ms = std::to_string(lateNs / 1000000);
    std::string threshold = std::to_string(watch.threshold.count());
    log::Error("I/O thread stalled", {{"thread", index}, {"ms", ms}, {"threshold_ms", threshold}});
    if (watch.abortOnStall) std::abort();
  }

  // On the I/O thread: how late the heartbeat ran.
  void beat(size_t loop) {
    // Swapping in 0 frees the slot, which lets run() post the next heartbeat to this loop.
    std::int64_t late = nowNs() - posted[loop].exchange(0);
    // The exchange returns the old flag, so the first beat only arms the loop and its own delay is
    // dropped.
    if (armed[loop].exchange(true) && late > thresholdNs()) report(loop, late);
  }

  void run(const std::shared_ptr<State>& self) {
    // A quarter of the threshold, kept within 1 to 5 ms: 20 ms gives 5, 2 ms rounds down to 0 and
    // becomes 1.
    const auto interval =
        std::clamp(watch.threshold / 4, std::chrono::milliseconds(1), std::chrono::milliseconds(5));
    std::unique_lock lock(mu);
    while (!stopping) {
      for (size_t i = 0; i < loops.size(); ++i) {
        std::int64_t sent = posted[i].load();
        std::int64_t now = nowNs();
        if (sent == 0) {
          // Stored before the post, because the beat may run at once on the other thread and must
          // find its time there.
          posted[i] = now;
          boost::asio::post(*loops[i], [self, i] { self->beat(i); });
        } else if (watch.abortOnStall && armed[i] && now - sent > thresholdNs()) {
          report(i, now - sent);  // still blocked: no need to wait for it to end
        }
      }
      wake.wait_for(lock, interval, [&] { return stopping; });
    }
  }
};

StallWatchdog::StallWatchdog(std::vector<boost::asio::io_context*> loops, StallWatch watch) {
  if (watch.threshold <= std::chrono::milliseconds::zero() || loops.empty()) return;
  state_ = std::make_shared<State>(std::move(loops), watch);
  thread_ = std::thread([s = state_] { s->run(s); });
}

StallWatchdog::~StallWatchdog() {
  if (!state_) return;
  {
    // Changed under the mutex so that the thread cannot miss the wake-up between testing the flag
    // and going to sleep.
    std::lock_guard lock(state_->mu);
    state_->stopping = true;
  }
  state_->wake.notify_all();
  thread_.join();
}

}  // namespace qel::http
