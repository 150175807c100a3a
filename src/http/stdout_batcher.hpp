// Standard output for the access log: lines from every thread are gathered and written by one
// thread, in one write(2) per batch. Under load the batches grow; when idle each line leaves
// at once. Many threads appending to one file each with its own write contend on the file.
#pragma once

#include <string_view>

namespace qel::http {

// Queues one complete line (with its '\n').
void WriteStdoutLine(std::string_view line);
// Writes everything queued; returns when it has been written. Also run at normal exit.
void FlushStdoutLines();

}  // namespace qel::http
