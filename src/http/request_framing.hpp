// Whether a request's body can be delimited without doubt. A proxy in front may read the
// framing differently, and what one side takes for body the other takes for the next request.
#pragma once

#include <boost/beast/http/fields.hpp>

#include <optional>

namespace qel::http {

// The status that refuses a request whose framing is in doubt, or nothing when it is sound
// (RFC 9112 §6.1, §6.3): 400 when Transfer-Encoding does not end in one `chunked`, comes with
// Content-Length, or arrives in HTTP/1.0; 501 for a coding under `chunked` that bodies are never
// decoded from (`gzip, chunked`). Either way the connection closes. `parserChunked` is the
// parser's own reading, which must agree.
std::optional<int> FramingRefusal(const boost::beast::http::fields& headers, unsigned version,
                                  bool parserChunked);

}  // namespace qel::http
