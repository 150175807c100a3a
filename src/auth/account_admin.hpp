// AccountAdmin: the administration of accounts — listing and reading them, changing role and
// activity, soft deletion, and the recorded history of every change. Each change, its history
// rows and the revocation of the account's refresh tokens commit together or not at all.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "auth/account_filter.hpp"
#include "auth/accounts_store.hpp"
#include "core/result.hpp"
#include "core/task.hpp"
#include "core/time.hpp"
#include "db/pool.hpp"
#include "model/account_view.hpp"
#include "model/customer.hpp"
#include "model/role.hpp"

namespace qel::auth {

// Who makes a change: an administrator's account, or the operator (no id) on the command line.
struct Actor {
  std::optional<std::uint64_t> ID;
  std::string Email;
};

inline const ErrorValue ErrAccountUnverified{"the account's e-mail address is not verified"};

struct AccountPatch {
  std::optional<model::Role> Role;
  std::optional<bool> IsActive;
  // Demoting, deactivating or deleting one's own account happens only with this set.
  bool ConfirmSelf = false;
};

class AccountAdmin {
 public:
  explicit AccountAdmin(db::Pool& db, Clock clock = SystemNow);

  // ---- Reading (account_queries.cpp) ----
  Task<Result<Page<model::Customer>>> List(AccountFilter filter);
  // ErrAccountNotFound for an unknown or deleted id.
  Task<Result<model::Customer>> Get(std::uint64_t id);
  // Newest first; ErrAccountNotFound when no row (deleted ones included) has the id.
  Task<Result<Page<model::AccountChange>>> Changes(std::uint64_t id, std::uint64_t limit,
                                                   std::uint64_t offset);

  // ---- Changing (account_changes.cpp) ----
  // ErrAccountNotFound, ErrLastAdmin, ErrSelfChangeUnconfirmed; an empty patch changes nothing.
  Task<Result<model::Customer>> Update(Actor actor, std::uint64_t id, AccountPatch patch);
  // Soft deletion: sets deleted_at and replaces the e-mail by a unique placeholder, so the
  // address can be registered afresh without ever reaching this row again.
  Task<Result<model::Customer>> Delete(Actor actor, std::uint64_t id, bool confirmSelf);
  // The operator's way to the first administrator: role admin and active, by e-mail (the
  // exact address). ErrAccountUnverified, unless allowed: whoever registered an address that
  // was never confirmed may not own it.
  Task<Result<model::Customer>> MakeAdmin(std::string email, bool allowUnverified);

 private:
  struct Change {
    std::optional<model::Role> role;
    std::optional<bool> active;
    bool remove = false;
    bool confirmSelf = false;
    bool requireVerified = false;
  };
  struct FieldChange {
    std::string_view field;
    std::string from, to;
  };
  // One transaction: lock, plan, check, write; the account is found by `key` = `value`.
  Task<Result<model::Customer>> apply(Actor actor, AccountsStore::Key key, db::Param value,
                                      Change change);
  static Result<std::vector<FieldChange>> plan(model::Customer& c, const Change& change, Time now);
  static Result<void> check(const Actor& actor, const model::Customer& before,
                            const model::Customer& after, const std::set<std::uint64_t>& admins,
                            bool confirmSelf);
  static Task<Result<void>> write(db::Pool::AsyncTx& tx, const Actor& actor,
                                  const model::Customer& c, const std::vector<FieldChange>& changes,
                                  bool deactivated);

  db::Pool& db_;
  Clock clock_;
};

}  // namespace qel::auth
