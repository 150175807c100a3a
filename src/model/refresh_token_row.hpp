// Reading qel_refresh_tokens rows into RefreshToken records through one fixed column list.
#pragma once

#include <string_view>

#include "db/pool.hpp"
#include "model/refresh_token.hpp"

namespace qel::model {

inline constexpr std::string_view kRefreshTokenColumns =
    "id, customer_id, token_hash, expires_at, created_at, last_used_at, user_agent, client_address";

RefreshToken RefreshTokenFromRow(const db::Row& row, size_t first = 0);

}  // namespace qel::model
