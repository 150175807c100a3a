#include "auth/refresh_tokens.hpp"

#include <string>

#include "model/refresh_token_row.hpp"

namespace qel::auth {

Result<void> InsertRefreshToken(db::Pool& db, std::uint64_t customerID, std::string_view tokenHash,
                                Time expiresAt, Time createdAt) {
  QEL_TRY_VOID(db.exec(
      "INSERT INTO qel_refresh_tokens (customer_id, token_hash, expires_at, created_at) "
      "VALUES (?, ?, ?, ?)",
      {customerID, std::string(tokenHash), expiresAt, createdAt}));
  return {};
}

Result<model::RefreshToken> FindRefreshToken(db::Pool& db, std::string_view tokenHash) {
  std::string sql = "SELECT ";
  sql += model::kRefreshTokenColumns;
  sql += " FROM qel_refresh_tokens WHERE token_hash = ? LIMIT 1";
  QEL_TRY(db::Row row, db.queryOne(sql, {std::string(tokenHash)}));
  return model::RefreshTokenFromRow(row);
}

Result<std::uint64_t> DeleteRefreshToken(db::Pool& db, std::string_view tokenHash) {
  QEL_TRY(db::ExecResult r,
          db.exec("DELETE FROM qel_refresh_tokens WHERE token_hash = ?", {std::string(tokenHash)}));
  return r.affectedRows;
}

Result<std::uint64_t> DeleteCustomerRefreshTokens(db::Pool& db, std::uint64_t customerID) {
  QEL_TRY(db::ExecResult r,
          db.exec("DELETE FROM qel_refresh_tokens WHERE customer_id = ?", {customerID}));
  return r.affectedRows;
}

}  // namespace qel::auth
