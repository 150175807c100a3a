// The access log for a fleet (LOG_FORMAT=json): one JSON object per request with a request id,
// which the answer carries as X-Request-ID so a client's report can be found in the logs.
#pragma once

#include <string>
#include <string_view>

#include "http/access_log.hpp"

namespace qel::http {

// An incoming X-Request-ID is kept when well-formed (1 to 64 letters, digits, '-', '_', '.'),
// else a new one (32 hex digits) is made. Errors from the layers below are answered first, as
// in the text access log.
Handler JsonAccessLogger(LineSink sink = {});

// True for an incoming request id worth keeping.
bool WellFormedRequestID(std::string_view id);
// 128 random bits as 32 lowercase hex digits.
std::string NewRequestID();

}  // namespace qel::http
