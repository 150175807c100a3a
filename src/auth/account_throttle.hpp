// The limits of the account endpoints: failed sign-ins per account and client address, per
// known device, per client address and per account, and registrations, reset requests and completions per client address.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "auth/attempt_limiter.hpp"
#include "config/config.hpp"
#include "core/result.hpp"
#include "core/task.hpp"
#include "core/time.hpp"
#include "db/pool.hpp"

namespace qel::auth {

// What the failures counted so far say about one sign-in, and where its own outcome goes.
struct SignInGate {
  bool refused = false;
  std::chrono::seconds retryAfter{0};
  // The account of the address, when there is one (its device cookie after a success).
  std::optional<std::uint64_t> accountID;
  bool knownDevice = false;
  // Where a failure is counted, and the buckets of failures a success takes back.
  std::vector<AttemptLimiter::Counted> onFailure;
  std::vector<std::string> clearOnSuccess;
};

enum class SignInOutcome {
  Succeeded,  // the failures of this account from this address or device are forgiven
  Refused,    // wrong password, unknown, inactive or unverified account: it counts
  Broken,     // an internal failure (database ...): not the client's guess, it does not count
};

enum class AccountFlow { Register, ForgotPassword, CompleteRegistration };

class AccountThrottle {
 public:
  AccountThrottle(const config::ThrottleConfig& cfg, db::Pool& db, Clock clock = SystemNow);

  // The device id of the browser's cookie for an account, when it carries a valid one.
  using DeviceOf = std::function<std::optional<std::string>(std::uint64_t accountID)>;

  // Reads, before any password is compared, the failures that concern this sign-in: from a
  // known device only its own; otherwise those of the account from this address (growing
  // delays), of this address (any account) and of the account from everywhere (the cap).
  // Nothing is written and no lock is taken, so sign-ins that succeed never wait on each
  // other here. Failures are counted after the password check (FinishSignIn); concurrent
  // guesses can pass a limit by at most the requests one address has in flight.
  Task<Result<SignInGate>> CheckSignIn(std::string email, std::string address, DeviceOf deviceOf);
  // Counts a failure, or forgives the failures of the gate's account and address or device
  // after a success (a write only when there were any). Failures of these updates are
  // ignored: the answer is already decided.
  Task<void> FinishSignIn(const SignInGate& gate, SignInOutcome outcome);

  Task<Result<Admission>> AdmitFlow(AccountFlow flow, std::string address);
  // Takes back an attempt AdmitFlow counted (its mark) that the server, not the client, failed.
  Task<void> ForgetFlow(AccountFlow flow, std::string address, std::int64_t mark);

 private:

  const config::ThrottleConfig& cfg_;
  db::Pool& db_;
  AttemptLimiter limiter_;
};

}  // namespace qel::auth
