// RefreshToken: one issued refresh token, stored only as its SHA-256 (table qel_refresh_tokens).
#pragma once

#include <cstdint>
#include <string>

#include "core/time.hpp"

namespace qel::model {

struct RefreshToken {
  std::uint64_t ID = 0;
  std::uint64_t CustomerID = 0;
  std::string TokenHash;
  Time ExpiresAt{};
  Time CreatedAt{};

  static constexpr std::string_view TableName() { return "qel_refresh_tokens"; }
};

}  // namespace qel::model
