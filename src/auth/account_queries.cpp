// Reading accounts for the administration: the filtered, paged list, one account, and the
// recorded changes of one account.
#include <fmt/format.h>

#include "auth/account_admin.hpp"
#include "auth/accounts_store.hpp"
#include "core/client_errors.hpp"

namespace qel::auth {

Result<Page<model::Customer>> AccountAdmin::List(const AccountFilter& filter) {
  return AccountsStore(db_).List(filter);
}

Result<model::Customer> AccountAdmin::Get(std::uint64_t id) {
  auto found = AccountsStore(db_).FindByID(id);
  if (!found && found.error().is(db::ErrRecordNotFound)) return Fail(ErrAccountNotFound);
  return found;
}

Result<Page<model::AccountChange>> AccountAdmin::Changes(std::uint64_t id, std::uint64_t limit,
                                                         std::uint64_t offset) {
  QEL_TRY(bool exists, AccountsStore(db_).Exists(id));
  if (!exists) return Fail(ErrAccountNotFound);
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
