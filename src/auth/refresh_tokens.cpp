#include "auth/refresh_tokens.hpp"

#include <string>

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
  QEL_TRY(db::Row row, db.queryOne("SELECT id, customer_id, token_hash, expires_at, created_at "
                                   "FROM qel_refresh_tokens WHERE token_hash = ? LIMIT 1",
                                   {std::string(tokenHash)}));
  model::RefreshToken t;
  t.ID = row.u64(0);
  t.CustomerID = row.u64(1);
  t.TokenHash = row.str(2);
  t.ExpiresAt = row.time(3);
  t.CreatedAt = row.time(4);
  return t;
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
