// Recovery codes of the second factor: shown once, stored as digests, each accepted once.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace qel::auth {

constexpr std::size_t kRecoveryCodeCount = 10;

// Ten codes like "k3m9q-x2hw7": 50 random bits each, in Crockford's base32 alphabet.
Result<std::vector<std::string>> NewRecoveryCodes();

// The digest stored for a code; a code typed in upper case, with spaces or without its dash
// gives the same digest, and so does O for 0 or I/L for 1. Empty for text that cannot be a recovery code.
std::string RecoveryCodeDigest(std::string_view typed);

}  // namespace qel::auth
