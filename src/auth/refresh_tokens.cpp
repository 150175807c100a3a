/*
 * Reads and writes the rows of qel_refresh_tokens through the pool, one parameterised statement
 * per function. Tokens are found and removed by digest, and a customer's rows can be removed
 * together. A failed statement ends the coroutine early with its error.
 */
#include "auth/refresh_tokens.hpp"

#include <string>
#include <utility>

#include "model/refresh_token_row.hpp"

namespace qel::auth {

Task<Result<void>> InsertRefreshToken(db::Pool& db, std::uint64_t customerID, std::string tokenHash,
                                      Time expiresAt, Time createdAt) {
  QEL_CO_TRY_VOID(co_await db.execAsync(
      "INSERT INTO qel_refresh_tokens (customer_id, token_hash, expires_at, created_at) "
      "VALUES (?, ?, ?, ?)",
      db::Params(customerID, std::move(tokenHash), expiresAt, createdAt)));
  co_return Result<void>{};
}

Task<Result<model::RefreshToken>> FindRefreshToken(db::Pool& db, std::string tokenHash) {
  std::string sql = "SELECT ";
  // RefreshTokenFromRow decodes this column list, so the two must change together. The WHERE
  // clause does not look at expires_at, so an expired row is selected too.
  sql += model::kRefreshTokenColumns;
  sql += " FROM qel_refresh_tokens WHERE token_hash = ? LIMIT 1";
  QEL_CO_TRY(db::Row row, co_await db.queryOneAsync(sql, db::Params(std::move(tokenHash))));
  co_return model::RefreshTokenFromRow(row);
}

// An unknown digest is a success with count 0, which tells the caller that nothing was removed.
Task<Result<std::uint64_t>> DeleteRefreshToken(db::Pool& db, std::string tokenHash) {
  QEL_CO_TRY(db::ExecResult r,
             co_await db.execAsync("DELETE FROM qel_refresh_tokens WHERE token_hash = ?",
                                   db::Params(std::move(tokenHash))));
  co_return r.affectedRows;
}

Task<Result<std::uint64_t>> DeleteCustomerRefreshTokens(db::Pool& db, std::uint64_t customerID) {
  QEL_CO_TRY(db::ExecResult r,
             co_await db.execAsync("DELETE FROM qel_refresh_tokens WHERE customer_id = ?",
                                   db::Params(customerID)));
  co_return r.affectedRows;
}

}  // namespace qel::auth
