// Changes to an account under the last-administrator rule. Every change runs in one
// transaction that first locks the rows of the active administrators (always in the same
// order), so two administrators demoted at once cannot both see the other one still there.
#include <fmt/format.h>

#include <set>

#include "auth/account_admin.hpp"
#include "auth/accounts_store.hpp"
#include "auth/crypto.hpp"
#include "core/client_errors.hpp"

namespace qel::auth {
namespace {

std::string flag(bool b) { return b ? "true" : "false"; }

// The ids of the active administrators, with their rows locked until the transaction ends.
// The SQL match is looser than the exact role rule (the column compares case-insensitively),
// so the exact rule picks from the locked rows.
Task<Result<std::set<std::uint64_t>>> lockActiveAdmins(db::Pool::AsyncTx& tx) {
  QEL_CO_TRY(auto rows, co_await AccountsStore::LockActiveAdmins(tx));
  std::set<std::uint64_t> ids;
  for (const auto& [id, role] : rows) {
    if (model::EffectiveRole(role) == model::Role::kAdmin) ids.insert(id);
  }
  co_return ids;
}

Result<std::string> tombstoneEmail(std::uint64_t id) {
  QEL_TRY(std::string nonce, RandomHex(8));
  return fmt::format("deleted-{}-{}@deleted.invalid", id, nonce);
}

}  // namespace

AccountAdmin::AccountAdmin(db::Pool& db, Clock clock) : db_(db), clock_(std::move(clock)) {}

Task<Result<model::Customer>> AccountAdmin::Update(Actor actor, std::uint64_t id,
                                                   AccountPatch patch) {
  Change change{patch.Role, patch.IsActive, false, patch.ConfirmSelf};
  co_return co_await apply(std::move(actor), AccountsStore::Key::kID, id, change);
}

Task<Result<model::Customer>> AccountAdmin::Delete(Actor actor, std::uint64_t id,
                                                   bool confirmSelf) {
  Change change{std::nullopt, std::nullopt, true, confirmSelf};
  co_return co_await apply(std::move(actor), AccountsStore::Key::kID, id, change);
}

Task<Result<model::Customer>> AccountAdmin::MakeAdmin(std::string email, bool allowUnverified) {
  Change change{model::Role::kAdmin, true, false, false, !allowUnverified};
  Actor operatorActor{std::nullopt, "operator"};
  co_return co_await apply(std::move(operatorActor), AccountsStore::Key::kEmail, std::move(email),
                           change);
}

// The changed fields of `c` (applied to it), in the order they are recorded.
Result<std::vector<AccountAdmin::FieldChange>> AccountAdmin::plan(model::Customer& c,
                                                                  const Change& change, Time now) {
  std::vector<FieldChange> changes;
  if (change.role && model::RoleName(*change.role) != c.Role) {
    changes.push_back({"role", c.Role, std::string(model::RoleName(*change.role))});
    c.Role = model::RoleName(*change.role);
  }
  if (change.active && *change.active != c.IsActive) {
    changes.push_back({"is_active", flag(c.IsActive), flag(*change.active)});
    c.IsActive = *change.active;
  }
  if (change.remove) {
    QEL_TRY(std::string placeholder, tombstoneEmail(c.ID));
    changes.push_back({"deleted", "false", "true"});
    changes.push_back({"email", c.Email, placeholder});
    c.Email = std::move(placeholder);
    c.DeletedAt = now;
  }
  return changes;
}

// The last active administrator stays one; shrinking one's own access needs confirm_self.
Result<void> AccountAdmin::check(const Actor& actor, const model::Customer& before,
                                 const model::Customer& after,
                                 const std::set<std::uint64_t>& admins, bool confirmSelf) {
  bool wasAdmin = admins.contains(before.ID);
  bool staysAdmin =
      model::EffectiveRole(after.Role) == model::Role::kAdmin && after.IsActive && !after.DeletedAt;
  if (wasAdmin && !staysAdmin && admins.size() <= 1) return Fail(ErrLastAdmin);
  // The roles are ordered user < editor < admin.
  bool losesAccess = (wasAdmin && !staysAdmin) ||
                     model::EffectiveRole(after.Role) < model::EffectiveRole(before.Role) ||
                     (before.IsActive && !after.IsActive) || after.DeletedAt.has_value();
  if (actor.ID == before.ID && losesAccess && !confirmSelf) {
    return Fail(ErrSelfChangeUnconfirmed);
  }
  return {};
}

Task<Result<model::Customer>> AccountAdmin::apply(Actor actor, AccountsStore::Key key,
                                                  db::Param value, Change change) {
  model::Customer result;
  Time now = clock_();
  auto done = co_await db_.transactionAsync([&](db::Pool::AsyncTx& tx) -> Task<Result<void>> {
    QEL_CO_TRY(std::set<std::uint64_t> admins, co_await lockActiveAdmins(tx));
    QEL_CO_TRY(std::optional<model::Customer> found,
               co_await AccountsStore::LockAccount(tx, key, value));
    if (!found) co_return Fail(ErrAccountNotFound);
    if (change.requireVerified && !found->EmailVerified) co_return Fail(ErrAccountUnverified);
    const model::Customer before = std::move(*found);
    result = before;
    QEL_CO_TRY(std::vector<FieldChange> changes, plan(result, change, now));
    if (changes.empty()) co_return Result<void>{};
    QEL_CO_TRY_VOID(check(actor, before, result, admins, change.confirmSelf));
    result.UpdatedAt = now;
    co_return co_await write(tx, actor, result, changes, before.IsActive && !result.IsActive);
  });
  if (!done) co_return Fail(done.error());
  co_return result;
}

// The row, one history row per field and, where access shrinks, the end of every session.
Task<Result<void>> AccountAdmin::write(db::Pool::AsyncTx& tx, const Actor& actor,
                                       const model::Customer& c,
                                       const std::vector<FieldChange>& changes, bool deactivated) {
  QEL_CO_TRY_VOID(co_await AccountsStore::WriteAccess(tx, c));
  db::Param actorID = actor.ID ? db::Param(*actor.ID) : db::Param(nullptr);
  for (const FieldChange& f : changes) {
    QEL_CO_TRY_VOID(co_await tx.exec(
        "INSERT INTO qel_customer_changes (customer_id, actor_id, actor_email, field, "
        "old_value, new_value, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
        db::Params(c.ID, actorID, actor.Email, std::string(f.field), f.from, f.to, c.UpdatedAt)));
  }
  // A new role, a deactivation or a deletion ends every session at its next refresh; the
  // access token in hand is checked against the row on every request anyway.
  bool roleChanged = changes.front().field == "role";
  if (roleChanged || deactivated || c.DeletedAt) {
    QEL_CO_TRY_VOID(
        co_await tx.exec("DELETE FROM qel_refresh_tokens WHERE customer_id = ?", db::Params(c.ID)));
  }
  co_return Result<void>{};
}

}  // namespace qel::auth
