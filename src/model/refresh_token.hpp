// RefreshToken: one signed-in session, with the SHA-256 of its current refresh token (table
// qel_refresh_tokens).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/time.hpp"

namespace qel::model {

struct RefreshToken {
  std::uint64_t ID = 0;
  std::uint64_t CustomerID = 0;
  std::string TokenHash;
  Time ExpiresAt{};
  Time CreatedAt{};
  std::optional<Time> LastUsedAt;  // the last refresh; NULL until the first
  std::string UserAgent;           // as the browser sent it, cut to kMaxUserAgentBytes
  std::string ClientAddress;

  static constexpr std::string_view TableName() { return "qel_refresh_tokens"; }
};

inline constexpr std::size_t kMaxUserAgentBytes = 255;
inline constexpr std::size_t kMaxClientAddressBytes = 64;

}  // namespace qel::model
