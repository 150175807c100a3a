/*
 * Builds and runs the SQL on qel_customers and turns its rows into model::Customer. Single lookups
 * mostly go through FindWhere, which adds the deletion filter and the lowest-id rule; lookups by
 * address then compare the stored text again in code. Updates that can race put the expected old
 * state into their WHERE clause and report through the affected row count whether they took
 * effect. The static methods run in the caller's transaction, so rows read by LockActiveAdmins or
 * LockAccount stay locked until it ends and WriteAccess can build on them.
 */
#include "auth/accounts_store.hpp"

#include <fmt/format.h>

#include <string>
#include <variant>

#include "auth/email_address.hpp"
#include "core/client_errors.hpp"
#include "db/like_pattern.hpp"
#include "model/customer_row.hpp"

namespace qel::auth {
namespace {

// Exact role names, compared as bytes: the column's collation would take "Admin" or
// "admin " for "admin", which the role rule does not.
std::string_view roleCondition(model::Role role) {
  switch (role) {
    case model::Role::kAdmin:
      return "BINARY COALESCE(role, '') = 'admin'";
    case model::Role::kEditor:
      return "BINARY COALESCE(role, '') = 'editor'";
    case model::Role::kUser:
      break;
  }
  // Whatever is not exactly admin or editor counts as a user, so each account falls under one of
  // the three filters. Without COALESCE a NULL role would make NOT IN yield NULL and the account
  // would vanish from all of them.
  return "BINARY COALESCE(role, '') NOT IN ('admin', 'editor')";
}

// A fixed WHERE clause picked by which filters are present; the values go in as parameters.
std::string whereClause(const AccountFilter& f, std::vector<db::Param>& params) {
  // Starting with a condition lets each filter simply append its own " AND ...". The values must
  // be pushed in the order of their placeholders.
  std::string where = "deleted_at IS NULL";
  if (!f.Text.empty()) {
    where +=
        " AND (email LIKE ? ESCAPE '!' OR CONCAT_WS(' ', first_name, last_name) LIKE ? "
        "ESCAPE '!')";
    // The same pattern is bound twice, once for each LIKE. CONCAT_WS skips NULL parts, so an
    // account with only a first name can still be found by it.
    std::string pattern = db::ContainsPattern(f.Text);
    params.emplace_back(pattern);
    params.emplace_back(pattern);
  }
  if (f.Role) where += fmt::format(" AND {}", roleCondition(*f.Role));
  // Unset leaves the column unfiltered, while a set false asks for the inactive accounts; through
  // COALESCE a NULL counts as inactive.
  if (f.Active) {
    where += " AND COALESCE(is_active, 0) = ?";
    params.emplace_back(*f.Active);
  }
  if (f.Verified) {
    where += " AND COALESCE(email_verified, 0) = ?";
    params.emplace_back(*f.Verified);
  }
  if (f.Provider) {
    where += " AND provider = ?";
    params.emplace_back(*f.Provider);
  }
  return where;
}

// The result goes into the SQL as text, because a placeholder cannot stand for an ORDER BY column.
// The id after the e-mail settles ties, so that rows cannot swap places between two pages.
std::string_view orderClause(AccountOrder order) {
  switch (order) {
    case AccountOrder::kOldest:
      return "id ASC";
    case AccountOrder::kEmail:
      return "email ASC, id ASC";
    case AccountOrder::kNewest:
      break;
  }
  return "id DESC";  // ids grow with every insert: the newest account has the highest
}

}  // namespace

Task<Result<model::Customer>> AccountsStore::FindWhere(std::string_view condition,
                                                       std::vector<db::Param> params) {
  // The parentheses keep an OR inside the condition from bypassing the deletion filter. The
  // condition is only a view, so its text must stay alive until the task has run this line; string
  // literals do.
  std::string sql = fmt::format(
      "SELECT {} FROM qel_customers WHERE ({}) AND deleted_at IS NULL ORDER BY id LIMIT 1",
      model::kCustomerColumns, condition);
  QEL_CO_TRY(db::Row row, co_await db_.queryOneAsync(sql, params));
  co_return model::CustomerFromRow(row);
}

Task<Result<SessionAccount>> AccountsStore::FindWithSession(std::uint64_t id,
                                                           std::uint64_t sessionID) {
  // The subquery also compares customer_id, so a live session of another account gives false
  // instead of passing for one of this account.
  std::string sql = fmt::format(
      "SELECT {}, EXISTS (SELECT 1 FROM qel_refresh_tokens t WHERE t.id = ? AND "
      "t.customer_id = qel_customers.id) FROM qel_customers WHERE id = ? AND deleted_at IS NULL",
      model::kCustomerColumns);
  // The session id is bound first because its placeholder, in the select list, comes before the
  // one of the WHERE clause.
  QEL_CO_TRY(db::Row row, co_await db_.queryOneAsync(sql, db::Params(sessionID, id)));
  // Columns count from zero, so the flag behind the customer columns has the index
  // kCustomerColumnCount. That count and kCustomerColumns have to change together.
  co_return SessionAccount{model::CustomerFromRow(row), row.boolean(model::kCustomerColumnCount)};
}

Task<Result<model::Customer>> AccountsStore::FindByID(std::uint64_t id) {
  co_return co_await FindWhere("id = ?", db::Params(id));
}

// The collation finds the candidate through the unique index; only an exact match is the
// account (the collation would also match look-alikes: other accents, invisible characters).
Task<Result<model::Customer>> AccountsStore::FindByEmail(std::string email) {
  QEL_CO_TRY(model::Customer found, co_await FindWhere("email = ?", db::Params(email)));
  // A look-alike gives the same error as a missing row, so callers handle a single case.
  if (!SameEmailAddress(found.Email, email)) co_return Fail(db::ErrRecordNotFound);
  co_return found;
}

Task<Result<model::Customer>> AccountsStore::FindByGoogleID(std::string providerID) {
  // The provider is part of the condition because an id only identifies someone within its
  // provider. The id is compared as bytes, here and again below, so one that differs only in case
  // is not taken for the same person.
  QEL_CO_TRY(model::Customer found,
             co_await FindWhere("provider = ? AND BINARY provider_id = ?",
                                db::Params(std::string(model::kProviderGoogle), providerID)));
  if (found.ProviderID != providerID) co_return Fail(db::ErrRecordNotFound);
  co_return found;
}

Task<Result<model::Customer>> AccountsStore::FindByVerificationToken(std::string digest) {
  // The expiry is not part of the condition, so an account whose link has expired is still
  // returned. The same holds for FindByResetToken.
  co_return co_await FindWhere("email_verification_token = ?", db::Params(std::move(digest)));
}

Task<Result<model::Customer>> AccountsStore::FindByResetToken(std::string digest) {
  co_return co_await FindWhere("password_reset_token = ?", db::Params(std::move(digest)));
}

Task<Result<std::optional<std::uint64_t>>> AccountsStore::IDByEmail(std::string email) {
  // A query for a list of rows, so that no match is an ordinary empty result and an error always
  // means the query itself failed.
  QEL_CO_TRY(std::vector<db::Row> rows,
             co_await db_.queryAsync("SELECT id, email FROM qel_customers WHERE email = ? AND "
                                     "deleted_at IS NULL ORDER BY id LIMIT 1",
                                     db::Params(email)));
  // The emptiness test must come first, since rows[0] exists only after it.
  if (rows.empty() || !SameEmailAddress(rows[0].str(1), email)) {
    co_return std::optional<std::uint64_t>();
  }
  co_return std::optional<std::uint64_t>(rows[0].u64(0));
}

Task<Result<bool>> AccountsStore::Exists(std::uint64_t id) {
  auto found =
      co_await db_.queryOneAsync("SELECT id FROM qel_customers WHERE id = ?", db::Params(id));
  if (found) co_return true;
  // Only a missing row means false. Any other error is passed on, so a database failure is never
  // read as a free id.
  if (found.error().is(db::ErrRecordNotFound)) co_return false;
  co_return Fail(found.error());
}

Task<Result<Page<model::Customer>>> AccountsStore::List(AccountFilter filter) {
  std::vector<db::Param> params;
  // Both queries use this clause and this parameter list, so the total and the page follow the
  // same filters.
  std::string where = whereClause(filter, params);
  Page<model::Customer> page;
  std::string countSql = fmt::format("SELECT COUNT(*) FROM qel_customers WHERE {}", where);
  QEL_CO_TRY(db::Row count, co_await db_.queryOneAsync(countSql, params));
  page.Total = count.u64(0);
  // Limit and offset may be added only after the count has run, because its SQL has no
  // placeholders for them. With a text and an activity filter the count binds 3 values and the
  // page query 5.
  params.emplace_back(filter.Limit);
  params.emplace_back(filter.Offset);
  std::string pageSql =
      fmt::format("SELECT {} FROM qel_customers WHERE {} ORDER BY {} LIMIT ? OFFSET ?",
                  model::kCustomerColumns, where, orderClause(filter.Order));
  QEL_CO_TRY(std::vector<db::Row> rows, co_await db_.queryAsync(pageSql, params));
  for (const db::Row& r : rows) page.Items.push_back(model::CustomerFromRow(r));
  co_return page;
}

Task<Result<void>> AccountsStore::Insert(model::Customer& c, Time now) {
  // The defaults and times are written into the caller's record before the insert, so they stay
  // there even when it fails; the ID is set only on success.
  model::ApplyCustomerInsertDefaults(c);
  c.CreatedAt = now;
  c.UpdatedAt = now;
  QEL_CO_TRY(db::ExecResult r,
             co_await db_.execAsync(model::CustomerInsertSql(), model::CustomerInsertParams(c)));
  c.ID = r.insertId;
  co_return Result<void>{};
}

Task<Result<void>> AccountsStore::InsertNew(model::Customer& c, Time now) {
  // The insert comes first and the cause is looked up afterwards. A check beforehand would leave a
  // gap in which another request could take the address.
  auto inserted = co_await Insert(c, now);
  if (inserted) co_return Result<void>{};
  // Told apart from a broken database: the unique index refused a look-alike.
  auto lookAlike = co_await FindWhere("email = ?", db::Params(c.Email));
  // The lookup uses FindWhere because FindByEmail would reject the look-alike and hide the cause.
  // If it finds nothing, or fails as well, the error of the insert is the one reported.
  if (lookAlike) co_return Fail(ErrEmailExists);
  co_return Fail(wrap("failed to create user", inserted.error()));
}

Task<Result<void>> AccountsStore::Save(model::Customer& c, Time now) {
  // The whole record is written, so a column changed in the row since c was read is overwritten
  // with the older value.
  c.UpdatedAt = now;
  QEL_CO_TRY_VOID(
      co_await db_.execAsync(model::CustomerUpdateSql(), model::CustomerUpdateParams(c)));
  co_return Result<void>{};
}

Task<Result<void>> AccountsStore::RecordLogin(std::uint64_t id, Time now) {
  // Touches only its own columns, so it cannot undo a concurrent change to others. An id without a
  // row is no error: the affected count is not read.
  QEL_CO_TRY_VOID(co_await db_.execAsync(
      "UPDATE qel_customers SET last_login_at = ?, updated_at = ? WHERE id = ?",
      db::Params(now, now, id)));
  co_return Result<void>{};
}

Task<Result<void>> AccountsStore::UpdateAvatar(std::uint64_t id, std::string avatarURL, Time now) {
  QEL_CO_TRY_VOID(
      co_await db_.execAsync("UPDATE qel_customers SET avatar_url = ?, updated_at = ? WHERE id = ?",
                             db::Params(std::move(avatarURL), now, id)));
  co_return Result<void>{};
}

Task<Result<void>> AccountsStore::LinkGoogle(const model::Customer& c, Time now,
                                             bool dropLocalCredentials) {
  // Both statements below begin with the same placeholders in the same order, so one list serves
  // either; a new placeholder has to go into both.
  std::vector<db::Param> params =
      db::Params(std::string(model::kProviderGoogle), c.ProviderID, c.AvatarURL, now, c.ID);
  // The credentials are cleared in the statement that sets the link, so there is no moment when
  // the Google identity is attached and the old password or a pending link still works.
  std::string_view sql =
      dropLocalCredentials
          ? "UPDATE qel_customers SET provider = ?, provider_id = ?, avatar_url = ?, "
            "email_verified = 1, password = '', email_verification_token = '', "
            "email_verification_expires = NULL, password_reset_token = '', "
            "password_reset_expires = NULL, updated_at = ? WHERE id = ?"
          : "UPDATE qel_customers SET provider = ?, provider_id = ?, avatar_url = ?, "
            "email_verified = 1, updated_at = ? WHERE id = ?";
  QEL_CO_TRY_VOID(co_await db_.execAsync(sql, params));
  co_return Result<void>{};
}

Task<Result<bool>> AccountsStore::SaveResetToken(std::uint64_t id, std::string digest, Time expires,
                                                 Time now, Time earliest) {
  // The interval is rechecked in the statement, so two requests racing in the same hour store
  // one link between them.
  QEL_CO_TRY(db::ExecResult r,
             co_await db_.execAsync(
                 "UPDATE qel_customers SET password_reset_token = ?, password_reset_expires = ?, "
                 "last_password_reset_request = ?, updated_at = ? "
                 "WHERE id = ? AND deleted_at IS NULL "
                 "AND (last_password_reset_request IS NULL OR last_password_reset_request <= ?)",
                 db::Params(std::move(digest), expires, now, now, id, earliest)));
  // With `earliest` at 11:00, a last request at 10:59 lets the update through and one at 11:20
  // blocks it. Of two requests at 12:00 the second finds 12:00 stored and changes no row. An
  // unknown or deleted account gives false too.
  co_return r.affectedRows != 0;
}

Task<Result<bool>> AccountsStore::ResetPassword(std::uint64_t id, std::string digest,
                                                std::string hash, Time now) {
  // The token is part of the condition: of two resets racing with one token only one wins.
  QEL_CO_TRY(
      db::ExecResult r,
      co_await db_.execAsync("UPDATE qel_customers SET password = ?, password_reset_token = '', "
                             "password_reset_expires = NULL, updated_at = ? "
                             "WHERE id = ? AND password_reset_token = ? AND deleted_at IS NULL",
                             db::Params(std::move(hash), now, id, std::move(digest))));
  // The winner empties the token, so the other update no longer matches and changes no row. The
  // expiry is not tested by this statement.
  co_return r.affectedRows != 0;
}

Task<Result<bool>> AccountsStore::CompleteVerification(std::uint64_t id, std::string digest,
                                                       Time now) {
  // The token is part of the condition, so of two completions racing with one token only the
  // first consumes it.
  QEL_CO_TRY(
      db::ExecResult r,
      co_await db_.execAsync("UPDATE qel_customers SET is_active = 1, email_verified = 1, "
                             "email_verification_token = '', email_verification_expires = NULL, "
                             "updated_at = ? "
                             "WHERE id = ? AND email_verification_token = ? AND deleted_at IS NULL",
                             db::Params(now, id, std::move(digest))));
  // False also covers an unknown or deleted id, not just a token already used.
  co_return r.affectedRows != 0;
}

Task<Result<std::vector<std::pair<std::uint64_t, std::string>>>> AccountsStore::LockActiveAdmins(
    db::Pool::AsyncTx& tx) {
  // Locking in id order makes concurrent callers queue on the first row instead of each holding a
  // row the other needs.
  QEL_CO_TRY(std::vector<db::Row> rows,
             co_await tx.query("SELECT id, role FROM qel_customers WHERE role = 'admin' AND "
                               "is_active = 1 AND deleted_at IS NULL ORDER BY id FOR UPDATE"));
  std::vector<std::pair<std::uint64_t, std::string>> admins;
  // The role goes along as stored, because this comparison follows the column's collation and can
  // also match another spelling such as "Admin".
  for (const db::Row& r : rows) admins.emplace_back(r.u64(0), r.str(1));
  co_return admins;
}

Task<Result<std::optional<model::Customer>>> AccountsStore::LockAccount(db::Pool::AsyncTx& tx,
                                                                        Key key, db::Param value) {
  std::string_view condition = key == Key::kID ? "id = ?" : "email = ?";
  std::string sql = fmt::format(
      "SELECT {} FROM qel_customers WHERE ({}) AND deleted_at IS NULL ORDER BY id LIMIT 1 FOR "
      "UPDATE",
      model::kCustomerColumns, condition);
  std::optional<std::string> email;
  // The address is copied because `value` is moved into the query below and is needed again for
  // the comparison. A value that is not a string leaves `email` unset, and the result is then
  // nullopt.
  if (key == Key::kEmail && std::holds_alternative<std::string>(value)) {
    email = std::get<std::string>(value);
  }
  QEL_CO_TRY(std::vector<db::Row> rows, co_await tx.query(sql, db::Params(std::move(value))));
  if (rows.empty()) co_return std::optional<model::Customer>();
  model::Customer found = model::CustomerFromRow(rows.front());
  // As FindByEmail: the collation's match is only a candidate.
  if (key == Key::kEmail && (!email || !SameEmailAddress(found.Email, *email))) {
    co_return std::optional<model::Customer>();
  }
  co_return std::optional<model::Customer>(std::move(found));
}

Task<Result<void>> AccountsStore::WriteAccess(db::Pool::AsyncTx& tx, const model::Customer& c) {
  // Only these columns are written, so a password or avatar changed meanwhile survives. UpdatedAt
  // comes from the record and, unlike in Save, must be set by the caller. The condition does not
  // exclude deleted rows, so a deletion can be set or lifted here.
  QEL_CO_TRY_VOID(co_await tx.exec(
      "UPDATE qel_customers SET email = ?, role = ?, is_active = ?, deleted_at = ?, "
      "updated_at = ? WHERE id = ?",
      db::Params(c.Email, c.Role, c.IsActive, c.DeletedAt, c.UpdatedAt, c.ID)));
  co_return Result<void>{};
}

}  // namespace qel::auth
