// A background thread that runs one piece of work at once and then after every interval, off
// the request path; destroying it stops the thread (the work in progress sees `stopping`).
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace qel {

class PeriodicTask {
 public:
  // `work` receives a function telling whether the task is being stopped, to end long work
  // early. Exceptions from `work` are logged, and the task goes on at the next interval.
  PeriodicTask(std::string name, std::chrono::milliseconds interval,
               std::function<void(const std::function<bool()>& stopping)> work);
  ~PeriodicTask();
  PeriodicTask(const PeriodicTask&) = delete;
  PeriodicTask& operator=(const PeriodicTask&) = delete;

 private:
  void run();
  bool stopping() const;

  std::string name_;
  std::chrono::milliseconds interval_;
  std::function<void(const std::function<bool()>&)> work_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace qel
