#include "core/call_abort.hpp"

#include <utility>

namespace qel {
namespace {

thread_local CallAbort* tLaneAbort = nullptr;

}  // namespace

void CallAbort::abort() {
  std::lock_guard lock(mu_);
  aborted_.store(true, std::memory_order_release);
  for (auto& [id, wake] : waiting_) wake();
}

CallAbort::Waiting::Waiting(CallAbort& abort, std::function<void()> wake) : abort_(abort) {
  std::lock_guard lock(abort_.mu_);
  id_ = abort_.nextId_++;
  // Registered after the abort: woken now, so the poll that follows returns at once.
  if (abort_.aborted()) wake();
  abort_.waiting_.emplace(id_, std::move(wake));
}

CallAbort::Waiting::~Waiting() {
  std::lock_guard lock(abort_.mu_);
  abort_.waiting_.erase(id_);
}

CallAbort* CallAbort::OfThisThread() { return tLaneAbort; }

void CallAbort::SetForThisThread(CallAbort* abort) { tLaneAbort = abort; }

}  // namespace qel
