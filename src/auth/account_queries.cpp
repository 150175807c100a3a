// Reading accounts for the administration: the filtered, paged list, one account, and the
// recorded changes of one account.
#include <fmt/format.h>

#include "auth/account_admin.hpp"
#include "core/client_errors.hpp"
#include "model/customer_row.hpp"

namespace qel::auth {
namespace {

// The filter's text as a LIKE pattern that matches it literally anywhere: '!' escapes the
// wildcards and itself.
std::string containsPattern(std::string_view text) {
  std::string out = "%";
  for (char ch : text) {
    if (ch == '%' || ch == '_' || ch == '!') out += '!';
    out += ch;
  }
  out += '%';
  return out;
}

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
    std::string pattern = containsPattern(f.Text);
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

Result<Page<model::Customer>> AccountAdmin::List(const AccountFilter& filter) {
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

Result<model::Customer> AccountAdmin::Get(std::uint64_t id) {
  auto found = model::FindCustomer(db_, "id = ?", {id});
  if (!found && found.error().is(db::ErrRecordNotFound)) return Fail(ErrAccountNotFound);
  return found;
}

Result<Page<model::AccountChange>> AccountAdmin::Changes(std::uint64_t id, std::uint64_t limit,
                                                         std::uint64_t offset) {
  auto exists = db_.queryOne("SELECT id FROM qel_customers WHERE id = ?", {id});
  if (!exists) {
    if (exists.error().is(db::ErrRecordNotFound)) return Fail(ErrAccountNotFound);
    return Fail(exists.error());
  }
  Page<model::AccountChange> page;
  QEL_TRY(db::Row count,
          db_.queryOne("SELECT COUNT(*) FROM qel_customer_changes WHERE customer_id = ?", {id}));
  page.Total = count.u64(0);
  QEL_TRY(std::vector<db::Row> rows,
          db_.query(fmt::format("SELECT {} FROM qel_customer_changes WHERE customer_id = ? "
                                "ORDER BY id DESC LIMIT ? OFFSET ?",
                                model::kAccountChangeColumns),
                    {id, limit, offset}));
  for (const db::Row& r : rows) page.Items.push_back(model::AccountChangeFromRow(r));
  return page;
}

}  // namespace qel::auth
