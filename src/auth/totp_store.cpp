/*
 * Keeps the second factor's state in the database and lets conditional statements settle races
 * between requests. Where a caller must know whether it won, the test sits in the WHERE of the
 * write itself and the affected row count is the answer, which leaves no gap between check and
 * change. A factor goes from StorePendingTotp through EnableTotp to AcceptTotpStep, with last_step
 * only rising on the way. A sign-in token goes from InsertMfaToken through SpendMfaAttempt to
 * DeleteMfaToken.
 */
#include "auth/totp_store.hpp"

#include <string>

#include "auth/recovery_codes.hpp"

namespace qel::auth {

// Returns a pending row as well as an enabled one, so the caller has to look at `enabled` before
// treating the factor as on.
Task<Result<std::optional<TotpRow>>> FindTotp(db::Pool& db, std::uint64_t customerID) {
  QEL_CO_TRY(std::vector<db::Row> rows,
             co_await db.queryAsync(
                 "SELECT secret, enabled, last_step FROM qel_totp WHERE customer_id = ?",
                 db::Params(customerID)));
  if (rows.empty()) co_return std::optional<TotpRow>();
  co_return std::optional<TotpRow>(
      TotpRow{rows[0].str(0), rows[0].boolean(1), rows[0].i64(2)});
}

// The row starts with last_step -1, so any real step passes the "last_step < ?" test of
// EnableTotp. Both IFs read `enabled`, which this statement never assigns on an existing row, so
// secret and created_at are replaced together or not at all. A replaced row may count as 2
// affected rows and a new one as 1, so callers should compare with 0.
Task<Result<std::uint64_t>> StorePendingTotp(db::Pool& db, std::uint64_t customerID,
                                             std::string sealedSecret, Time now) {
  // A pending secret is replaced by a newer set-up; an enabled one is left alone.
  QEL_CO_TRY(db::ExecResult r,
             co_await db.execAsync(
                 "INSERT INTO qel_totp (customer_id, secret, enabled, last_step, created_at) "
                 "VALUES (?, ?, false, -1, ?) ON DUPLICATE KEY UPDATE "
                 "secret = IF(enabled, secret, VALUES(secret)), "
                 "created_at = IF(enabled, created_at, VALUES(created_at))",
                 db::Params(customerID, std::move(sealedSecret), now)));
  // MariaDB reports 0 affected rows when the update left the row as it was (enabled).
  co_return r.affectedRows;
}

// Storing the step here spends the code that turned the factor on: enabled with step 100,
// AcceptTotpStep then refuses 100 and takes 101.
Task<Result<std::uint64_t>> EnableTotp(db::Pool& db, std::uint64_t customerID, std::int64_t step,
                                       Time now) {
  QEL_CO_TRY(db::ExecResult r,
             co_await db.execAsync("UPDATE qel_totp SET enabled = true, last_step = ?, "
                                   "enabled_at = ? WHERE customer_id = ? AND NOT enabled AND "
                                   "last_step < ?",
                                   db::Params(step, now, customerID, step)));
  co_return r.affectedRows;
}

// With last_step 100, two requests bringing step 101 are serialised by the row's lock: the first
// writes 101 and gets 1 row, the second finds 101 < 101 false and gets 0. An older step arriving
// late is refused the same way.
Task<Result<std::uint64_t>> AcceptTotpStep(db::Pool& db, std::uint64_t customerID,
                                           std::int64_t step) {
  QEL_CO_TRY(db::ExecResult r, co_await db.execAsync(
                                   "UPDATE qel_totp SET last_step = ? WHERE customer_id = ? AND "
                                   "enabled AND last_step < ?",
                                   db::Params(step, customerID, step)));
  co_return r.affectedRows;
}

// Succeeds also when the account has no factor, since the row counts are ignored. The recovery
// codes go first, so a failure there returns before the factor's row is touched.
Task<Result<void>> DeleteTotp(db::Pool& db, std::uint64_t customerID) {
  QEL_CO_TRY(db::ExecResult codes,
             co_await db.execAsync("DELETE FROM qel_totp_recovery_codes WHERE customer_id = ?",
                                   db::Params(customerID)));
  (void)codes;
  QEL_CO_TRY(db::ExecResult factor,
             co_await db.execAsync("DELETE FROM qel_totp WHERE customer_id = ?",
                                   db::Params(customerID)));
  (void)factor;
  co_return Result<void>{};
}

// Needs at least one digest, because the INSERT takes its row list from them. The old codes, used
// or not, are deleted first, so none of them works beside the new set.
Task<Result<void>> ReplaceRecoveryCodes(db::Pool& db, std::uint64_t customerID,
                                        const std::vector<std::string>& digests) {
  QEL_CO_TRY(db::ExecResult gone,
             co_await db.execAsync("DELETE FROM qel_totp_recovery_codes WHERE customer_id = ?",
                                   db::Params(customerID)));
  (void)gone;
  // One row per code; the statement's shape depends only on how many there are.
  std::string sql = "INSERT INTO qel_totp_recovery_codes (customer_id, code_hash) VALUES ";
  std::vector<db::Param> params;
  // Placeholders and parameters must grow in step: two digests give "(?, ?), (?, ?)" and the
  // parameters id, first digest, id, second digest.
  for (std::size_t i = 0; i < digests.size(); ++i) {
    sql += i == 0 ? "(?, ?)" : ", (?, ?)";
    params.emplace_back(customerID);
    params.emplace_back(digests[i]);
  }
  QEL_CO_TRY(db::ExecResult added, co_await db.execAsync(sql, params));
  (void)added;
  co_return Result<void>{};
}

// The used_at IS NULL test and the write are one statement, so a code sent twice at once is
// accepted once. LIMIT 1 spends a single row even if the same digest is stored twice.
Task<Result<std::uint64_t>> UseRecoveryCode(db::Pool& db, std::uint64_t customerID,
                                            std::string digest, Time now) {
  QEL_CO_TRY(db::ExecResult r,
             co_await db.execAsync("UPDATE qel_totp_recovery_codes SET used_at = ? WHERE "
                                   "customer_id = ? AND code_hash = ? AND used_at IS NULL LIMIT 1",
                                   db::Params(now, customerID, std::move(digest))));
  co_return r.affectedRows;
}

// LIMIT 100 bounds the pruning one sign-in pays for. Expired rows it leaves behind do no harm, as
// SpendMfaAttempt tests the expiry itself.
Task<Result<void>> InsertMfaToken(db::Pool& db, std::string digest, std::uint64_t customerID,
                                  Time expiresAt, Time now) {
  // Expired tokens are pruned as new ones come, so the table stays the size of the sign-ins
  // of the last few minutes.
  QEL_CO_TRY(db::ExecResult pruned,
             co_await db.execAsync("DELETE FROM qel_mfa_tokens WHERE expires_at < ? LIMIT 100",
                                   db::Params(now)));
  (void)pruned;
  QEL_CO_TRY(db::ExecResult r,
             co_await db.execAsync("INSERT INTO qel_mfa_tokens (token_hash, customer_id, "
                                   "attempts, expires_at) VALUES (?, ?, 0, ?)",
                                   db::Params(std::move(digest), customerID, expiresAt)));
  (void)r;
  co_return Result<void>{};
}

Task<Result<std::optional<std::uint64_t>>> SpendMfaAttempt(db::Pool& db, std::string digest,
                                                           int maxAttempts, Time now) {
  // With maxAttempts 5 the update matches while attempts is 0 to 4; the fifth try raises it to 5
  // and a sixth matches nothing. The digest is copied here because the query below still needs it.
  QEL_CO_TRY(db::ExecResult spent,
             co_await db.execAsync("UPDATE qel_mfa_tokens SET attempts = attempts + 1 WHERE "
                                   "token_hash = ? AND expires_at > ? AND attempts < ?",
                                   db::Params(digest, now, static_cast<std::int64_t>(maxAttempts))));
  if (spent.affectedRows == 0) co_return std::optional<std::uint64_t>();
  QEL_CO_TRY(std::vector<db::Row> rows,
             co_await db.queryAsync("SELECT customer_id FROM qel_mfa_tokens WHERE token_hash = ?",
                                    db::Params(std::move(digest))));
  // The token can be deleted between the two statements by a request that completes the sign-in;
  // it then counts as unknown.
  if (rows.empty()) co_return std::optional<std::uint64_t>();
  co_return std::optional<std::uint64_t>(rows[0].u64(0));
}

// A row can be deleted only once, so of two requests finishing with the same token one gets 1 and
// the other 0. The caller must see 1 before it issues a session.
Task<Result<std::uint64_t>> DeleteMfaToken(db::Pool& db, std::string digest) {
  QEL_CO_TRY(db::ExecResult r,
             co_await db.execAsync("DELETE FROM qel_mfa_tokens WHERE token_hash = ?",
                                   db::Params(std::move(digest))));
  co_return r.affectedRows;
}

// Writes only the history entry; removing the factor itself is DeleteTotp's work.
Task<Result<void>> RecordTotpReset(db::Pool& db, std::uint64_t customerID, std::uint64_t actorID,
                                   std::string actorEmail, Time now) {
  QEL_CO_TRY(db::ExecResult r,
             co_await db.execAsync(
                 "INSERT INTO qel_customer_changes (customer_id, actor_id, actor_email, field, "
                 "old_value, new_value, created_at) VALUES (?, ?, ?, 'totp', 'on', 'off', ?)",
                 db::Params(customerID, actorID, std::move(actorEmail), now)));
  (void)r;
  co_return Result<void>{};
}

// Pending factors are left out, and the ids come back in whatever order the database gives, not
// that of `ids`.
Task<Result<std::vector<std::uint64_t>>> AccountsWithTotp(db::Pool& db,
                                                          std::vector<std::uint64_t> ids) {
  std::vector<std::uint64_t> out;
  // "IN ()" is not valid SQL, so an empty list is answered without a query.
  if (ids.empty()) co_return out;
  std::string sql = "SELECT customer_id FROM qel_totp WHERE enabled AND customer_id IN (";
  std::vector<db::Param> params;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    sql += i == 0 ? "?" : ", ?";
    params.emplace_back(ids[i]);
  }
  sql += ")";
  QEL_CO_TRY(std::vector<db::Row> rows, co_await db.queryAsync(sql, params));
  for (const db::Row& row : rows) out.push_back(row.u64(0));
  co_return out;
}

}  // namespace qel::auth
