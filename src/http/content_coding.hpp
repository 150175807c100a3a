// Content codings: what a client's Accept-Encoding admits, and gzip for answers made at run time.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qel::http {

// Whether `acceptEncoding` admits `coding` ("gzip", "br"): named, or covered by "*", with a
// q-value above 0. Names are case-insensitive; a malformed q-value admits nothing.
bool AcceptsCoding(std::string_view acceptEncoding, std::string_view coding);

// The gzip form of `data` (RFC 1952), or nullopt when zlib fails.
std::optional<std::string> Gzip(std::string_view data);

}  // namespace qel::http
