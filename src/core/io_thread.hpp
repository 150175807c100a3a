// Marks the server's I/O threads, so code that would park a thread can refuse to run there.
#pragma once

#include <string_view>

namespace qel {

// Called once by each I/O thread before it runs its event loop.
void MarkIoThread();
bool OnIoThread();
// Debug builds abort with a log line naming `what` when called on an I/O thread; release
// builds only log it once.
void RefuseBlockingOnIoThread(std::string_view what);

}  // namespace qel
