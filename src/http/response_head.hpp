// The status line and header block of an answer, written in one piece for one send.
#pragma once

#include <string>

#include "http/context.hpp"

namespace qel::http {

// "HTTP/1.1 200 OK\r\n...\r\n\r\n". Adds Content-Length (unless the answer carries one or may
// have no body), Connection, X-Content-Type-Options: nosniff and Referrer-Policy: same-origin;
// drops headers that would break the block.
std::string ResponseHead(const Response& res, bool keepAlive, bool http10Client);

}  // namespace qel::http
