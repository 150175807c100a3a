/*
 * Repeats a piece of work on its own thread, sleeping on a condition variable between runs so that
 * the destructor can wake it early and join it.
 */
#include "core/periodic_task.hpp"

#include <exception>

#include "core/log.hpp"

namespace qel {

PeriodicTask::PeriodicTask(std::string name, std::chrono::milliseconds interval,
                           std::function<void(const std::function<bool()>&)> work)
    : name_(std::move(name)), interval_(interval), work_(std::move(work)) {
  thread_ = std::thread([this] { run(); });
}

PeriodicTask::~PeriodicTask() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

bool PeriodicTask::stopping() const {
  std::lock_guard lock(mutex_);
  return stop_;
}

void PeriodicTask::run() {
  auto isStopping = [this] { return stopping(); };
  while (!stopping()) {
    try {
      work_(isStopping);
    } catch (const std::exception& e) {
      log::Error("background task failed", {{"task", name_}, {"error", e.what()}});
    }
    std::unique_lock lock(mutex_);
    // The predicate is checked before sleeping, so a stop set just after the work ended is not
    // missed.
    wake_.wait_for(lock, interval_, [this] { return stop_; });
  }
}

}  // namespace qel
