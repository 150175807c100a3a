/*
 * Reads a session record from consecutive cells by position alone, so the reads must keep the
 * order of kRefreshTokenColumns, starting at `first`.
 */
#include "model/refresh_token_row.hpp"

namespace qel::model {

RefreshToken RefreshTokenFromRow(const db::Row& row, size_t first) {
  size_t i = first;
  RefreshToken t;
  t.ID = row.u64(i++);
  t.CustomerID = row.u64(i++);
  t.TokenHash = row.str(i++);
  t.ExpiresAt = row.time(i++);
  t.CreatedAt = row.time(i++);
  t.LastUsedAt = row.optTime(i++);
  t.UserAgent = row.str(i++);
  t.ClientAddress = row.str(i++);
  return t;
}

}  // namespace qel::model
