// Reading accounts for the administration: the filtered, paged list, one account, and the
// recorded changes of one account.
#include <fmt/format.h>

#include "auth/account_admin.hpp"
#include "auth/accounts_store.hpp"
#include "core/client_errors.hpp"

namespace qel::auth {

Task<Result<Page<model::Customer>>> AccountAdmin::List(AccountFilter filter) {
  co_return co_await AccountsStore(db_).List(std::move(filter));
}

Task<Result<model::Customer>> AccountAdmin::Get(std::uint64_t id) {
  auto found = co_await AccountsStore(db_).FindByID(id);
  // Only the missing-record error is translated; other database errors reach the caller unchanged
  // through the return below.
  if (!found && found.error().is(db::ErrRecordNotFound)) co_return Fail(ErrAccountNotFound);
  co_return found;
}

Task<Result<Page<model::AccountChange>>> AccountAdmin::Changes(std::uint64_t id,
                                                               std::uint64_t limit,
                                                               std::uint64_t offset) {
  // Checked first so that an account without recorded changes yields an empty page with Total 0,
  // while an unknown id is an error.
  QEL_CO_TRY(bool exists, co_await AccountsStore(db_).Exists(id));
  if (!exists) co_return Fail(ErrAccountNotFound);
  Page<model::AccountChange> page;
  QEL_CO_TRY(db::Row count, co_await db_.queryOneAsync(
                                "SELECT COUNT(*) FROM qel_customer_changes WHERE customer_id = ?",
                                db::Params(id)));
  // Total ignores limit and offset: with 45 changes, limit 20 and offset 40, the page holds 5
  // items and Total is 45.
  page.Total = count.u64(0);
  // Only the constant column list is formatted into the text; id, limit and offset are bound in
  // placeholder order.
  std::string sql = fmt::format(
      "SELECT {} FROM qel_customer_changes WHERE customer_id = ? ORDER BY id DESC LIMIT ? "
      "OFFSET ?",
      model::kAccountChangeColumns);
  QEL_CO_TRY(std::vector<db::Row> rows,
             co_await db_.queryAsync(sql, db::Params(id, limit, offset)));
  for (const db::Row& r : rows) page.Items.push_back(model::AccountChangeFromRow(r));
  co_return page;
}

}  // namespace qel::auth
