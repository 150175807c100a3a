// ReloadFlight: concurrent reloads share one read, yet each caller gets the result of a read
// that started after it called, so no caller answers with rows older than its own call.
// Callers wait on their own executors, so a waiting reload parks no thread. A read starts at
// least `minInterval` after the last one that succeeded: a burst of calls shares one read
// instead of one read each.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "core/result.hpp"
#include "core/task.hpp"

namespace qel::i18n {

class ReloadFlight {
 public:
  using Read = std::function<Task<Result<void>>()>;

  explicit ReloadFlight(std::chrono::milliseconds minInterval = std::chrono::milliseconds(0))
      : minInterval_(minInterval) {}

  // Runs `read`, or waits for the read that another caller starts after this call, and
  // returns that read's result. An exception from `read` reaches its own caller only; the
  // callers waiting for it start a read of their own.
  Task<Result<void>> Join(Read read);

 private:
  struct Waiter;
  // Parks the caller (mutex held on entry and on return) until the running read ends.
  Task<void> waitForRead(std::unique_lock<std::mutex>& lock);
  void wakeAll();  // mutex held

  const std::chrono::milliseconds minInterval_;
  std::mutex mu_;
  bool running_ = false;
  std::chrono::steady_clock::time_point lastGoodStart_{};  // of the last read that succeeded
  // Generation numbers of the last read started and the last read finished.
  std::uint64_t started_ = 0;
  std::uint64_t finished_ = 0;
  Result<void> last_;
  std::vector<std::shared_ptr<Waiter>> waiters_;
};

}  // namespace qel::i18n
