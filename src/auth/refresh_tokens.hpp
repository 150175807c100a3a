// The rows of qel_refresh_tokens: one per signed-in session, keyed by the SHA-256 of its current
// refresh token. A refresh rotates the token in place, so a row's id names its session for as
// long as it lasts; access tokens carry that id and die with the row.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "core/task.hpp"
#include "core/time.hpp"
#include "db/pool.hpp"
#include "model/refresh_token.hpp"

namespace qel::auth {

// The new row's id: the session's.
Task<Result<std::uint64_t>> InsertRefreshToken(db::Pool& db, std::uint64_t customerID,
                                               std::string tokenHash, Time expiresAt,
                                               Time createdAt);
// db::ErrRecordNotFound when no row has that digest.
Task<Result<model::RefreshToken>> FindRefreshToken(db::Pool& db, std::string tokenHash);
// The number of rows removed (0 or 1: the digest is unique).
Task<Result<std::uint64_t>> DeleteRefreshToken(db::Pool& db, std::string tokenHash);
Task<Result<std::uint64_t>> DeleteCustomerRefreshTokens(db::Pool& db, std::uint64_t customerID);
// Replaces the row's digest and expiry and marks it used; the number of rows changed (0 when
// another request rotated or ended it first).
Task<Result<std::uint64_t>> RotateRefreshToken(db::Pool& db, std::string oldHash,
                                               std::string newHash, Time expiresAt, Time now);

// A sign-out: the row's digest becomes one of a token nobody holds, its expiry that of the
// access tokens already issued, and it leaves the list of sessions.
Task<Result<void>> SignOutRefreshToken(db::Pool& db, std::string tokenHash,
                                       std::string unusableHash, Time expiresAt, Time now);

// ---- Sessions as a person sees them ----
// Who used the session last: the user agent (cut to a bounded length) and the client address.
Task<Result<void>> NoteSessionClient(db::Pool& db, std::uint64_t sessionID, std::string userAgent,
                                     std::string clientAddress, Time now);
// The account's sessions that are not signed out, the most recently used first.
Task<Result<std::vector<model::RefreshToken>>> ListCustomerSessions(db::Pool& db,
                                                                    std::uint64_t customerID);
// Rows removed: 0 when the account has no session of that id.
Task<Result<std::uint64_t>> DeleteCustomerSession(db::Pool& db, std::uint64_t customerID,
                                                  std::uint64_t sessionID);
// Every session of the account but `keepID`.
Task<Result<std::uint64_t>> DeleteOtherSessions(db::Pool& db, std::uint64_t customerID,
                                                std::uint64_t keepID);

}  // namespace qel::auth
