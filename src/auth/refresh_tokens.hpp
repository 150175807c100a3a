// The rows of qel_refresh_tokens: one per issued refresh token, keyed by the token's SHA-256.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/result.hpp"
#include "core/time.hpp"
#include "db/pool.hpp"
#include "model/refresh_token.hpp"

namespace qel::auth {

Result<void> InsertRefreshToken(db::Pool& db, std::uint64_t customerID, std::string_view tokenHash,
                                Time expiresAt, Time createdAt);
// db::ErrRecordNotFound when no row has that digest.
Result<model::RefreshToken> FindRefreshToken(db::Pool& db, std::string_view tokenHash);
// The number of rows removed (0 or 1: the digest is unique).
Result<std::uint64_t> DeleteRefreshToken(db::Pool& db, std::string_view tokenHash);
Result<std::uint64_t> DeleteCustomerRefreshTokens(db::Pool& db, std::uint64_t customerID);

}  // namespace qel::auth
