// bcrypt password hashing through libxcrypt. Both calls burn CPU for tens of milliseconds:
// the request path runs them on the bcrypt lane, never on an I/O thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace qel::auth {

inline constexpr int kBcryptCost = 10;
// bcrypt reads no more of a password than this.
inline constexpr std::size_t kBcryptMaxPasswordBytes = 72;

// A "$2b$" hash with a fresh salt. Refuses passwords longer than 72 bytes (bcrypt would
// silently ignore the rest) and passwords holding a NUL byte.
Result<std::string> HashPassword(std::string_view password, int cost = kBcryptCost);

// True when `password` matches the stored "$2a$"/"$2b$"/"$2y$" hash. An empty or malformed
// hash is a failed comparison, never an error.
bool CheckPassword(std::string_view storedHash, std::string_view password);

}  // namespace qel::auth
