// The abort of the blocking calls one lane's threads make: set once at the shutdown deadline, it
// wakes every call waiting on it, and the call ends with an error instead of its answer.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace qel {

class CallAbort {
 public:
  CallAbort() = default;
  CallAbort(const CallAbort&) = delete;
  CallAbort& operator=(const CallAbort&) = delete;

  // Sets the flag and runs every registered wake-up; later registrations run theirs at once.
  void abort();
  bool aborted() const { return aborted_.load(std::memory_order_acquire); }

  // While it lives, `wake` is run when the abort comes (from the aborting thread), so a call
  // parked in a poll returns and sees the flag.
  class Waiting {
   public:
    Waiting(CallAbort& abort, std::function<void()> wake);
    ~Waiting();
    Waiting(const Waiting&) = delete;
    Waiting& operator=(const Waiting&) = delete;

   private:
    CallAbort& abort_;
    std::uint64_t id_;
  };

  // The abort of the lane whose thread calls this; nullptr off a lane thread.
  static CallAbort* OfThisThread();
  // Called by a lane's threads before they take work.
  static void SetForThisThread(CallAbort* abort);

 private:
  std::atomic<bool> aborted_{false};
  std::mutex mu_;
  std::uint64_t nextId_ = 0;
  std::map<std::uint64_t, std::function<void()>> waiting_;
};

}  // namespace qel
