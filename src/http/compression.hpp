// The compression layer: JSON answers over 1 KiB go out gzip-compressed to clients that accept
// gzip. Files are not its business: static serving sends the build's precompressed copies.
#pragma once

#include <cstddef>

#include "http/router.hpp"

namespace qel::http {

// Smaller answers gain too little to pay for the work and the gzip header.
inline constexpr size_t kCompressFromBytes = 1024;

// Passes an error on untouched; otherwise compresses the answer when it is JSON, longer than
// kCompressFromBytes, not yet encoded, and the request is not a range request. Every such
// answer says `Vary: Accept-Encoding`, compressed or not.
Handler CompressJson();

// Adds `Accept-Encoding` to the answer's Vary header unless it is there already.
void AddVaryAcceptEncoding(Context& c);

}  // namespace qel::http
