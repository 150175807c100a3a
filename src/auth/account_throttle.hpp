// The limits of the account endpoints: failed sign-ins per account and per client address,
// and registrations, reset requests and completions per client address.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "auth/attempt_limiter.hpp"
#include "config/config.hpp"
#include "core/result.hpp"
#include "core/task.hpp"
#include "core/time.hpp"
#include "db/pool.hpp"

namespace qel::auth {

// The attempts one sign-in holds while it runs.
struct SignInAttempt {
  bool refused = false;
  std::chrono::seconds retryAfter{0};
  std::string accountBucket;
  std::string addressBucket;
  std::int64_t accountMark = 0;
  std::int64_t addressMark = 0;
};

enum class SignInOutcome {
  Succeeded,  // the account's counter is emptied and the attempt does not count
  Refused,    // wrong password, unknown, inactive or unverified account: it counts
  Broken,     // an internal failure (database ...): not the client's guess, it does not count
};

enum class AccountFlow { Register, ForgotPassword, CompleteRegistration };

class AccountThrottle {
 public:
  AccountThrottle(const config::ThrottleConfig& cfg, db::Pool& db, Clock clock = SystemNow);

  // Counts the attempt for the account and the address before the password is checked, so
  // concurrent guesses cannot pass a full window together. Refused: nothing was counted.
  Task<Result<SignInAttempt>> BeginSignIn(std::string email, std::string address);
  // Failures of these updates are ignored: the answer is already decided.
  Task<void> EndSignIn(SignInAttempt attempt, SignInOutcome outcome);

  Task<Result<Admission>> AdmitFlow(AccountFlow flow, std::string address);
  // Takes back an attempt AdmitFlow counted (its mark) that the server, not the client, failed.
  Task<void> ForgetFlow(AccountFlow flow, std::string address, std::int64_t mark);

 private:
  // The account's id when one exists, so every spelling the database matches to it (case,
  // accents) shares one counter; otherwise the address in lower case.
  Task<Result<std::string>> accountSubject(std::string email);

  const config::ThrottleConfig& cfg_;
  db::Pool& db_;
  AttemptLimiter limiter_;
};

}  // namespace qel::auth
