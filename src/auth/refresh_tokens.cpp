/*
 * Keeps signed-in sessions in qel_refresh_tokens. Each function sends one SQL statement through
 * the pool with its values bound as parameters, and a failed statement ends the function with its
 * error. The token paths address a row by its digest, the session paths by row id or customer id.
 * No state is held here between calls, so a caller learns from the returned row count whether its
 * change took effect or another request came first.
 */
#include "auth/refresh_tokens.hpp"

#include <string>
#include <utility>

#include "model/refresh_token_row.hpp"

namespace qel::auth {
namespace {

// The condition is pasted into the SQL as it stands, so it must be fixed text with ? placeholders,
// and values belong in db::Params. Both readers share this column list because RefreshTokenFromRow
// turns either result into a session.
std::string selectSessions(std::string_view condition) {
  std::string sql = "SELECT ";
  sql += model::kRefreshTokenColumns;
  sql += " FROM qel_refresh_tokens WHERE ";
  sql += condition;
  return sql;
}

}  // namespace

Task<Result<std::uint64_t>> InsertRefreshToken(db::Pool& db, std::uint64_t customerID,
                                               std::string tokenHash, Time expiresAt,
                                               Time createdAt) {
  QEL_CO_TRY(db::ExecResult r,
             co_await db.execAsync(
                 "INSERT INTO qel_refresh_tokens (customer_id, token_hash, expires_at, created_at) "
                 "VALUES (?, ?, ?, ?)",
                 db::Params(customerID, std::move(tokenHash), expiresAt, createdAt)));
  co_return r.insertId;
}

Task<Result<model::RefreshToken>> FindRefreshToken(db::Pool& db, std::string tokenHash) {
  // The digest is the whole condition: an expired row is returned like a live one, so expiry is
  // for the caller to check.
  QEL_CO_TRY(db::Row row, co_await db.queryOneAsync(selectSessions("token_hash = ? LIMIT 1"),
                                                    db::Params(std::move(tokenHash))));
  co_return model::RefreshTokenFromRow(row);
}

Task<Result<std::uint64_t>> DeleteRefreshToken(db::Pool& db, std::string tokenHash) {
  QEL_CO_TRY(db::ExecResult r,
             co_await db.execAsync("DELETE FROM qel_refresh_tokens WHERE token_hash = ?",
                                   db::Params(std::move(tokenHash))));
  co_return r.affectedRows;
}

Task<Result<std::uint64_t>> DeleteCustomerRefreshTokens(db::Pool& db, std::uint64_t customerID) {
  // There is no filter on signed_out_at, so rows kept after a sign-out go too.
  QEL_CO_TRY(db::ExecResult r,
             co_await db.execAsync("DELETE FROM qel_refresh_tokens WHERE customer_id = ?",
                                   db::Params(customerID)));
  co_return r.affectedRows;
}

Task<Result<std::uint64_t>> RotateRefreshToken(db::Pool& db, std::string oldHash,
                                               std::string newHash, Time expiresAt, Time now) {
  // The old digest in the WHERE clause makes this a compare-and-swap. Of two requests holding the
  // same token, the first replaces the digest and gets 1; the second no longer finds it and gets
  // 0.
  QEL_CO_TRY(db::ExecResult r,
             co_await db.execAsync("UPDATE qel_refresh_tokens SET token_hash = ?, expires_at = ?, "
                                   "last_used_at = ? WHERE token_hash = ?",
                                   db::Params(std::move(newHash), expiresAt, now,
                                              std::move(oldHash))));
  co_return r.affectedRows;
}

Task<Result<void>> SignOutRefreshToken(db::Pool& db, std::string tokenHash,
                                       std::string unusableHash, Time expiresAt, Time now) {
  // The row is updated, not deleted, so its id stays valid for access tokens that carry it. The
  // row count is dropped: an unknown digest also ends in success.
  QEL_CO_TRY_VOID(co_await db.execAsync(
      "UPDATE qel_refresh_tokens SET token_hash = ?, expires_at = ?, signed_out_at = ? "
      "WHERE token_hash = ?",
      db::Params(std::move(unusableHash), expiresAt, now, std::move(tokenHash))));
  co_return Result<void>{};
}

Task<Result<void>> NoteSessionClient(db::Pool& db, std::uint64_t sessionID, std::string userAgent,
                                     std::string clientAddress, Time now) {
  // COALESCE fills last_used_at only while it is NULL, so a time set by a rotation is kept.
  QEL_CO_TRY_VOID(co_await db.execAsync(
      "UPDATE qel_refresh_tokens SET user_agent = ?, client_address = ?, "
      "last_used_at = COALESCE(last_used_at, ?) WHERE id = ?",
      db::Params(std::move(userAgent), std::move(clientAddress), now, sessionID)));
  co_return Result<void>{};
}

Task<Result<std::vector<model::RefreshToken>>> ListCustomerSessions(db::Pool& db,
                                                                    std::uint64_t customerID) {
  // A session never marked as used sorts by its creation time, and the id settles ties so the
  // order is stable. Expired rows are not filtered out.
  QEL_CO_TRY(std::vector<db::Row> rows,
             co_await db.queryAsync(
                 selectSessions("customer_id = ? AND signed_out_at IS NULL ORDER BY "
                                "COALESCE(last_used_at, created_at) DESC, id DESC"),
                 db::Params(customerID)));
  std::vector<model::RefreshToken> sessions;
  sessions.reserve(rows.size());
  for (const db::Row& row : rows) sessions.push_back(model::RefreshTokenFromRow(row));
  co_return sessions;
}

Task<Result<std::uint64_t>> DeleteCustomerSession(db::Pool& db, std::uint64_t customerID,
                                                  std::uint64_t sessionID) {
  // Matching the customer as well means another account's session id removes nothing and gives 0,
  // just like an unknown id.
  QEL_CO_TRY(db::ExecResult r,
             co_await db.execAsync("DELETE FROM qel_refresh_tokens WHERE id = ? AND customer_id = ?",
                                   db::Params(sessionID, customerID)));
  co_return r.affectedRows;
}

Task<Result<std::uint64_t>> DeleteOtherSessions(db::Pool& db, std::uint64_t customerID,
                                                std::uint64_t keepID) {
  // Signed-out rows are removed too. If keepID is not one of this account's rows, none of its
  // sessions remain.
  QEL_CO_TRY(db::ExecResult r,
             co_await db.execAsync("DELETE FROM qel_refresh_tokens WHERE customer_id = ? AND id <> ?",
                                   db::Params(customerID, keepID)));
  co_return r.affectedRows;
}

}  // namespace qel::auth
