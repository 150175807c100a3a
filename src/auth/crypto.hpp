// Small cryptographic helpers shared by the account flows: digests, random tokens, comparison.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace qel::auth {

// SHA-256 of the bytes, 64 lower-case hexadecimal characters.
std::string Sha256Hex(std::string_view data);

// SHA-256 of the bytes in standard base64 with padding, as Content-Security-Policy hashes
// ('sha256-…') write it.
std::string Sha256Base64(std::string_view data);

// `bytes` bytes from the secure random source, as 2*bytes lower-case hexadecimal characters.
Result<std::string> RandomHex(std::size_t bytes);

// Equality whose time does not depend on where the inputs differ (only on their lengths).
bool ConstantTimeEquals(std::string_view a, std::string_view b);

}  // namespace qel::auth
