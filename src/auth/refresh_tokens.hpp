// The rows of qel_refresh_tokens: one per issued refresh token, keyed by the token's SHA-256.
#pragma once

#include <cstdint>
#include <string>

#include "core/result.hpp"
#include "core/task.hpp"
#include "core/time.hpp"
#include "db/pool.hpp"
#include "model/refresh_token.hpp"

namespace qel::auth {

Task<Result<void>> InsertRefreshToken(db::Pool& db, std::uint64_t customerID, std::string tokenHash,
                                      Time expiresAt, Time createdAt);
// db::ErrRecordNotFound when no row has that digest.
Task<Result<model::RefreshToken>> FindRefreshToken(db::Pool& db, std::string tokenHash);
// The number of rows removed (0 or 1: the digest is unique).
Task<Result<std::uint64_t>> DeleteRefreshToken(db::Pool& db, std::string tokenHash);
Task<Result<std::uint64_t>> DeleteCustomerRefreshTokens(db::Pool& db, std::uint64_t customerID);

}  // namespace qel::auth
