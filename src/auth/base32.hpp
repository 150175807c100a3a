// Base32 (RFC 4648 §6), the alphabet authenticator apps expect a TOTP secret in.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qel::auth {

// Upper-case, without padding.
std::string Base32Encode(std::string_view bytes);

// Accepts either case and trailing '=' padding; refuses any other character and leftover bits.
std::optional<std::string> Base32Decode(std::string_view text);

}  // namespace qel::auth
