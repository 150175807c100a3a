/*
 * Keeps one flag per thread, set by MarkIoThread, so a thread that never called it passes
 * RefuseBlockingOnIoThread at once.
 */
#include "core/io_thread.hpp"

#include <atomic>
#include <cstdlib>
#include <string>

#include "core/log.hpp"

namespace qel {
namespace {
thread_local bool gIoThread = false;
[[maybe_unused]] std::atomic<bool> gReported{false};  // release builds only
}  // namespace

void MarkIoThread() { gIoThread = true; }
bool OnIoThread() { return gIoThread; }

void RefuseBlockingOnIoThread(std::string_view what) {
  if (!gIoThread) return;
#ifndef NDEBUG
  log::Error("blocking call on an I/O thread", {{"call", what}});
  std::abort();
#else
  // The atomic exchange returns false to one caller only, even when several threads arrive
  // together.
  if (!gReported.exchange(true)) log::Error("blocking call on an I/O thread", {{"call", what}});
#endif
}

}  // namespace qel
