// The accounts table (qel_customers): every statement on it, each a named operation awaited on
// the caller's executor. Soft-deleted rows are never found; rows map to records through
// model/customer_row.hpp.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "auth/account_filter.hpp"
#include "core/result.hpp"
#include "core/task.hpp"
#include "core/time.hpp"
#include "db/pool.hpp"
#include "model/customer.hpp"

namespace qel::auth {

// An account with whether a given session of it still exists.
struct SessionAccount {
  model::Customer customer;
  bool sessionLive = false;
};

class AccountsStore {
 public:
  explicit AccountsStore(db::Pool& db) : db_(db) {}

  // ---- One account; db::ErrRecordNotFound when none matches ----
  Task<Result<model::Customer>> FindByID(std::uint64_t id);
  Task<Result<model::Customer>> FindByEmail(std::string email);
  Task<Result<model::Customer>> FindByGoogleID(std::string providerID);
  Task<Result<model::Customer>> FindByVerificationToken(std::string digest);
  Task<Result<model::Customer>> FindByResetToken(std::string digest);
  // The first (lowest id) account matching `condition`, a fixed SQL condition written in code
  // ("email = ?"), never built from input, with `?` placeholders for `params`.
  Task<Result<model::Customer>> FindWhere(std::string_view condition,
                                          std::vector<db::Param> params);
  // The account and, in the same statement, whether its session `sessionID` exists.
  Task<Result<SessionAccount>> FindWithSession(std::uint64_t id, std::uint64_t sessionID);
  // The id of the account of that address, if there is one.
  Task<Result<std::optional<std::uint64_t>>> IDByEmail(std::string email);
  // Whether a row has the id, deleted ones included.
  Task<Result<bool>> Exists(std::uint64_t id);
  // The administration's filtered, ordered page, with the number of all matching accounts.
  Task<Result<Page<model::Customer>>> List(AccountFilter filter);

  // ---- Writing ----
  // Applies the insert defaults, sets CreatedAt and UpdatedAt to `now`, inserts and sets ID.
  Task<Result<void>> Insert(model::Customer& c, Time now);
  // Insert for a new account: fails with ErrEmailExists when the column already holds an
  // address its collation takes for this one (another accent or case), which it cannot store.
  Task<Result<void>> InsertNew(model::Customer& c, Time now);
  // Writes every column of the (not deleted) row c.ID, with UpdatedAt set to `now`.
  Task<Result<void>> Save(model::Customer& c, Time now);
  Task<Result<void>> RecordLogin(std::uint64_t id, Time now);
  Task<Result<void>> UpdateAvatar(std::uint64_t id, std::string avatarURL, Time now);
  // Links the account to its Google identity (c.ProviderID, c.AvatarURL) and marks the address
  // verified; `dropLocalCredentials` also clears the password and the pending links.
  Task<Result<void>> LinkGoogle(const model::Customer& c, Time now, bool dropLocalCredentials);
  // Stores a reset link unless another was requested after `earliest`; false when one was.
  Task<Result<bool>> SaveResetToken(std::uint64_t id, std::string digest, Time expires, Time now,
                                    Time earliest);
  // Sets the password and consumes the reset token; false when the token was consumed already.
  Task<Result<bool>> ResetPassword(std::uint64_t id, std::string digest, std::string hash,
                                   Time now);
  // Activates and verifies the account and consumes the verification token; false when the
  // token was consumed already.
  Task<Result<bool>> CompleteVerification(std::uint64_t id, std::string digest, Time now);

  // ---- Within an administration transaction ----
  enum class Key { kID, kEmail };
  // The ids of the rows whose role column reads admin and that are active, locked until the
  // transaction ends, with their stored role, in id order.
  static Task<Result<std::vector<std::pair<std::uint64_t, std::string>>>> LockActiveAdmins(
      db::Pool::AsyncTx& tx);
  // The account by id or e-mail, locked; nullopt when none.
  static Task<Result<std::optional<model::Customer>>> LockAccount(db::Pool::AsyncTx& tx, Key key,
                                                                  db::Param value);
  // Writes the fields an administrator changes: e-mail, role, activity, deletion.
  static Task<Result<void>> WriteAccess(db::Pool::AsyncTx& tx, const model::Customer& c);

 private:
  db::Pool& db_;
};

}  // namespace qel::auth
