// The access logger: one line per request, "[HH:MM:SS] ip status - latency method path[ error]".
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "http/router.hpp"

namespace qel::http {

// Where finished lines go (default: standard output, batched by WriteStdoutLine).
using LineSink = std::function<void(std::string_view line)>;

// When the layers below return an error, the router's error handler answers first, so the
// logged status is the one sent; the error does not travel further up.
Handler AccessLogger(LineSink sink = {});

// "850ns", "12.3µs", "1.234ms", "2.5s": the latency as the log shows it.
std::string FormatLatency(std::chrono::nanoseconds d);

}  // namespace qel::http
