// Changes to an account under the last-administrator rule. Every change runs in one
// transaction that first locks the rows of the active administrators (always in the same
// order), so two administrators demoted at once cannot both see the other one still there.
#include <fmt/format.h>

#include <set>

#include "auth/account_admin.hpp"
#include "auth/crypto.hpp"
#include "core/client_errors.hpp"
#include "model/customer_row.hpp"

namespace qel::auth {
namespace {

std::string flag(bool b) { return b ? "true" : "false"; }

struct FieldChange {
  std::string_view field;
  std::string from, to;
};

// The ids of the active administrators, with their rows locked until the transaction ends.
// The SQL match is looser than the exact role rule (the column compares case-insensitively),
// so the exact rule picks from the locked rows.
Result<std::set<std::uint64_t>> lockActiveAdmins(db::Pool::Tx& tx) {
  QEL_TRY(std::vector<db::Row> rows,
          tx.query("SELECT id, role FROM qel_customers WHERE role = 'admin' AND is_active = 1 "
                   "AND deleted_at IS NULL ORDER BY id FOR UPDATE"));
  std::set<std::uint64_t> ids;
  for (const db::Row& r : rows) {
    if (model::EffectiveRole(r.str(1)) == model::Role::kAdmin) ids.insert(r.u64(0));
  }
  return ids;
}

Result<std::string> tombstoneEmail(std::uint64_t id) {
  QEL_TRY(std::string nonce, RandomHex(8));
  return fmt::format("deleted-{}-{}@deleted.invalid", id, nonce);
}

}  // namespace

AccountAdmin::AccountAdmin(db::Pool& db, Clock clock) : db_(db), clock_(std::move(clock)) {}

Result<model::Customer> AccountAdmin::Update(const Actor& actor, std::uint64_t id,
                                             const AccountPatch& patch) {
  return apply(actor, "id = ?", id, {patch.Role, patch.IsActive, false, patch.ConfirmSelf});
}

Result<model::Customer> AccountAdmin::Delete(const Actor& actor, std::uint64_t id,
                                             bool confirmSelf) {
  return apply(actor, "id = ?", id, {std::nullopt, std::nullopt, true, confirmSelf});
}

Result<model::Customer> AccountAdmin::MakeAdmin(std::string_view email) {
  return apply(Actor{std::nullopt, "operator"}, "email = ?", std::string(email),
               {model::Role::kAdmin, true, false, false});
}

Result<model::Customer> AccountAdmin::apply(const Actor& actor, std::string_view condition,
                                            const db::Param& key, const Change& change) {
  model::Customer result;
  Time now = clock_();
  auto done = db_.transaction([&](db::Pool::Tx& tx) -> Result<void> {
    QEL_TRY(std::set<std::uint64_t> admins, lockActiveAdmins(tx));
    QEL_TRY(std::vector<db::Row> rows,
            tx.query(fmt::format("SELECT {} FROM qel_customers WHERE ({}) AND deleted_at IS NULL "
                                 "ORDER BY id LIMIT 1 FOR UPDATE",
                                 model::kCustomerColumns, condition),
                     {key}));
    if (rows.empty()) return Fail(ErrAccountNotFound);
    model::Customer c = model::CustomerFromRow(rows.front());
    const model::Role oldRole = model::EffectiveRole(c.Role);

    std::vector<FieldChange> changes;
    if (change.role && model::RoleName(*change.role) != c.Role) {
      changes.push_back({"role", c.Role, std::string(model::RoleName(*change.role))});
      c.Role = model::RoleName(*change.role);
    }
    bool deactivated = false;
    if (change.active && *change.active != c.IsActive) {
      changes.push_back({"is_active", flag(c.IsActive), flag(*change.active)});
      c.IsActive = *change.active;
      deactivated = !c.IsActive;
    }
    if (change.remove) {
      QEL_TRY(std::string placeholder, tombstoneEmail(c.ID));
      changes.push_back({"deleted", "false", "true"});
      changes.push_back({"email", c.Email, placeholder});
      c.Email = std::move(placeholder);
      c.DeletedAt = now;
    }
    if (changes.empty()) {
      result = std::move(c);
      return {};
    }

    bool wasAdmin = admins.contains(c.ID);
    bool staysAdmin =
        model::EffectiveRole(c.Role) == model::Role::kAdmin && c.IsActive && !c.DeletedAt;
    if (wasAdmin && !staysAdmin && admins.size() <= 1) return Fail(ErrLastAdmin);
    // The roles are ordered user < editor < admin.
    bool losesAccess = (wasAdmin && !staysAdmin) || deactivated || change.remove ||
                       (change.role && *change.role < oldRole);
    if (actor.ID == c.ID && losesAccess && !change.confirmSelf) {
      return Fail(ErrSelfChangeUnconfirmed);
    }

    c.UpdatedAt = now;
    QEL_TRY_VOID(tx.exec(
        "UPDATE qel_customers SET email = ?, role = ?, is_active = ?, deleted_at = ?, "
        "updated_at = ? WHERE id = ?",
        {c.Email, c.Role, c.IsActive, c.DeletedAt, now, c.ID}));
    for (const FieldChange& f : changes) {
      QEL_TRY_VOID(tx.exec(
          "INSERT INTO qel_customer_changes (customer_id, actor_id, actor_email, field, "
          "old_value, new_value, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
          {c.ID, actor.ID ? db::Param(*actor.ID) : db::Param(nullptr), actor.Email,
           std::string(f.field), f.from, f.to, now}));
    }
    // A new role, a deactivation or a deletion ends every session at its next refresh; the
    // access token in hand is checked against the row on every request anyway.
    bool roleChanged = changes.front().field == "role";
    if (roleChanged || deactivated || change.remove) {
      QEL_TRY_VOID(tx.exec("DELETE FROM qel_refresh_tokens WHERE customer_id = ?", {c.ID}));
    }
    result = std::move(c);
    return {};
  });
  if (!done) return Fail(done.error());
  return result;
}

}  // namespace qel::auth
