#include "auth/accounts_store.hpp"

#include <fmt/format.h>

#include <string>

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
  return "BINARY COALESCE(role, '') NOT IN ('admin', 'editor')";
}

// A fixed WHERE clause picked by which filters are present; the values go in as parameters.
std::string whereClause(const AccountFilter& f, std::vector<db::Param>& params) {
  std::string where = "deleted_at IS NULL";
  if (!f.Text.empty()) {
    where +=
        " AND (email LIKE ? ESCAPE '!' OR CONCAT_WS(' ', first_name, last_name) LIKE ? "
        "ESCAPE '!')";
    std::string pattern = db::ContainsPattern(f.Text);
    params.emplace_back(pattern);
    params.emplace_back(pattern);
  }
  if (f.Role) where += fmt::format(" AND {}", roleCondition(*f.Role));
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

Result<model::Customer> AccountsStore::FindWhere(std::string_view condition,
                                                 const std::vector<db::Param>& params) {
  std::string sql = fmt::format(
      "SELECT {} FROM qel_customers WHERE ({}) AND deleted_at IS NULL ORDER BY id LIMIT 1",
      model::kCustomerColumns, condition);
  QEL_TRY(db::Row row, db_.queryOne(sql, params));
  return model::CustomerFromRow(row);
}

Result<model::Customer> AccountsStore::FindByID(std::uint64_t id) {
  return FindWhere("id = ?", {id});
}

Result<model::Customer> AccountsStore::FindByEmail(std::string_view email) {
  return FindWhere("email = ?", {std::string(email)});
}

Result<model::Customer> AccountsStore::FindByGoogleID(std::string_view providerID) {
  return FindWhere("provider = ? AND provider_id = ?",
                   {std::string(model::kProviderGoogle), std::string(providerID)});
}

Result<model::Customer> AccountsStore::FindByVerificationToken(std::string_view digest) {
  return FindWhere("email_verification_token = ?", {std::string(digest)});
}

Result<model::Customer> AccountsStore::FindByResetToken(std::string_view digest) {
  return FindWhere("password_reset_token = ?", {std::string(digest)});
}

Result<std::optional<std::uint64_t>> AccountsStore::IDByEmail(std::string_view email) {
  QEL_TRY(std::vector<db::Row> rows,
          db_.query("SELECT id FROM qel_customers WHERE email = ? AND deleted_at IS NULL LIMIT 1",
                    {std::string(email)}));
  if (rows.empty()) return std::optional<std::uint64_t>();
  return std::optional<std::uint64_t>(rows[0].u64(0));
}

Result<bool> AccountsStore::Exists(std::uint64_t id) {
  auto found = db_.queryOne("SELECT id FROM qel_customers WHERE id = ?", {id});
  if (found) return true;
  if (found.error().is(db::ErrRecordNotFound)) return false;
  return Fail(found.error());
}

Result<Page<model::Customer>> AccountsStore::List(const AccountFilter& filter) {
  std::vector<db::Param> params;
  std::string where = whereClause(filter, params);
  Page<model::Customer> page;
  QEL_TRY(db::Row count,
          db_.queryOne(fmt::format("SELECT COUNT(*) FROM qel_customers WHERE {}", where), params));
  page.Total = count.u64(0);
  params.emplace_back(filter.Limit);
  params.emplace_back(filter.Offset);
  QEL_TRY(std::vector<db::Row> rows,
          db_.query(fmt::format("SELECT {} FROM qel_customers WHERE {} ORDER BY {} LIMIT ? "
                                "OFFSET ?",
                                model::kCustomerColumns, where, orderClause(filter.Order)),
                    params));
  for (const db::Row& r : rows) page.Items.push_back(model::CustomerFromRow(r));
  return page;
}

Result<void> AccountsStore::Insert(model::Customer& c, Time now) {
  model::ApplyCustomerInsertDefaults(c);
  c.CreatedAt = now;
  c.UpdatedAt = now;
  QEL_TRY(db::ExecResult r, db_.exec(model::CustomerInsertSql(), model::CustomerInsertParams(c)));
  c.ID = r.insertId;
  return {};
}

Result<void> AccountsStore::Save(model::Customer& c, Time now) {
  c.UpdatedAt = now;
  QEL_TRY_VOID(db_.exec(model::CustomerUpdateSql(), model::CustomerUpdateParams(c)));
  return {};
}

Result<void> AccountsStore::RecordLogin(std::uint64_t id, Time now) {
  QEL_TRY_VOID(db_.exec("UPDATE qel_customers SET last_login_at = ?, updated_at = ? WHERE id = ?",
                        {now, now, id}));
  return {};
}

Result<void> AccountsStore::UpdateAvatar(std::uint64_t id, std::string_view avatarURL, Time now) {
  QEL_TRY_VOID(db_.exec("UPDATE qel_customers SET avatar_url = ?, updated_at = ? WHERE id = ?",
                        {std::string(avatarURL), now, id}));
  return {};
}

Result<void> AccountsStore::LinkGoogle(const model::Customer& c, Time now,
                                       bool dropLocalCredentials) {
  std::vector<db::Param> params{std::string(model::kProviderGoogle), c.ProviderID, c.AvatarURL, now,
                                c.ID};
  if (!dropLocalCredentials) {
    QEL_TRY_VOID(
        db_.exec("UPDATE qel_customers SET provider = ?, provider_id = ?, avatar_url = ?, "
                 "email_verified = 1, updated_at = ? WHERE id = ?",
                 params));
    return {};
  }
  QEL_TRY_VOID(
      db_.exec("UPDATE qel_customers SET provider = ?, provider_id = ?, avatar_url = ?, "
               "email_verified = 1, password = '', email_verification_token = '', "
               "email_verification_expires = NULL, password_reset_token = '', "
               "password_reset_expires = NULL, updated_at = ? WHERE id = ?",
               params));
  return {};
}

Result<bool> AccountsStore::SaveResetToken(std::uint64_t id, std::string_view digest, Time expires,
                                           Time now, Time earliest) {
  // The interval is rechecked in the statement, so two requests racing in the same hour store
  // one link between them.
  QEL_TRY(db::ExecResult r,
          db_.exec("UPDATE qel_customers SET password_reset_token = ?, password_reset_expires = ?, "
                   "last_password_reset_request = ?, updated_at = ? "
                   "WHERE id = ? AND deleted_at IS NULL "
                   "AND (last_password_reset_request IS NULL OR last_password_reset_request <= ?)",
                   {std::string(digest), expires, now, now, id, earliest}));
  return r.affectedRows != 0;
}

Result<bool> AccountsStore::ResetPassword(std::uint64_t id, std::string_view digest,
                                          std::string_view hash, Time now) {
  // The token is part of the condition: of two resets racing with one token only one wins.
  QEL_TRY(db::ExecResult r,
          db_.exec("UPDATE qel_customers SET password = ?, password_reset_token = '', "
                   "password_reset_expires = NULL, updated_at = ? "
                   "WHERE id = ? AND password_reset_token = ? AND deleted_at IS NULL",
                   {std::string(hash), now, id, std::string(digest)}));
  return r.affectedRows != 0;
}

Result<bool> AccountsStore::CompleteVerification(std::uint64_t id, std::string_view digest,
                                                 Time now) {
  // The token is part of the condition, so of two completions racing with one token only the
  // first consumes it.
  QEL_TRY(db::ExecResult r,
          db_.exec("UPDATE qel_customers SET is_active = 1, email_verified = 1, "
                   "email_verification_token = '', email_verification_expires = NULL, "
                   "updated_at = ? "
                   "WHERE id = ? AND email_verification_token = ? AND deleted_at IS NULL",
                   {now, id, std::string(digest)}));
  return r.affectedRows != 0;
}

Result<std::vector<std::pair<std::uint64_t, std::string>>> AccountsStore::LockActiveAdmins(
    db::Pool::Tx& tx) {
  QEL_TRY(std::vector<db::Row> rows,
          tx.query("SELECT id, role FROM qel_customers WHERE role = 'admin' AND is_active = 1 "
                   "AND deleted_at IS NULL ORDER BY id FOR UPDATE"));
  std::vector<std::pair<std::uint64_t, std::string>> admins;
  for (const db::Row& r : rows) admins.emplace_back(r.u64(0), r.str(1));
  return admins;
}

Result<std::optional<model::Customer>> AccountsStore::LockAccount(db::Pool::Tx& tx, Key key,
                                                                  const db::Param& value) {
  std::string_view condition = key == Key::kID ? "id = ?" : "email = ?";
  QEL_TRY(std::vector<db::Row> rows,
          tx.query(fmt::format("SELECT {} FROM qel_customers WHERE ({}) AND deleted_at IS NULL "
                               "ORDER BY id LIMIT 1 FOR UPDATE",
                               model::kCustomerColumns, condition),
                   {value}));
  if (rows.empty()) return std::optional<model::Customer>();
  return std::optional<model::Customer>(model::CustomerFromRow(rows.front()));
}

Result<void> AccountsStore::WriteAccess(db::Pool::Tx& tx, const model::Customer& c) {
  QEL_TRY_VOID(
      tx.exec("UPDATE qel_customers SET email = ?, role = ?, is_active = ?, deleted_at = ?, "
              "updated_at = ? WHERE id = ?",
              {c.Email, c.Role, c.IsActive, c.DeletedAt, c.UpdatedAt, c.ID}));
  return {};
}

}  // namespace qel::auth
