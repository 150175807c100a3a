/*
 * Decides whether a sign-in or an account flow may go ahead, from marks kept per bucket in the
 * database. A sign-in takes two calls: CheckSignIn reads the marks and returns a gate, and
 * FinishSignIn uses that gate and the outcome to count a failure or clear old ones. Without the
 * second call a failure goes unrecorded. Other flows are admitted in one step by AdmitFlow, and
 * ForgetFlow takes a mark back.
 */
#include "auth/account_throttle.hpp"

#include <algorithm>
#include <vector>

#include "auth/accounts_store.hpp"
#include "auth/sign_in_delays.hpp"
#include "core/text.hpp"

namespace qel::auth {
namespace {

// These names go into the bucket key, so AdmitFlow and ForgetFlow must both use them; renaming one
// leaves its existing marks behind.
std::string_view flowKind(AccountFlow flow) {
  switch (flow) {
    case AccountFlow::Register:
      return "register-address";
    case AccountFlow::ForgotPassword:
      return "forgot-password-address";
    case AccountFlow::CompleteRegistration:
      return "complete-registration-address";
  }
  return "account-flow";
}

enum class SignInRule { Delays, AddressWindow, AccountCap };

// A bucket of failures one sign-in is judged by, and how long a failure stays in it.
struct Watched {
  std::string bucket;
  SignInRule rule;
  config::Duration keep;
};

}  // namespace

AccountThrottle::AccountThrottle(const config::ThrottleConfig& cfg, db::Pool& db, Clock clock)
    : cfg_(cfg), db_(db), limiter_(db, std::move(clock)) {}

Task<Result<SignInGate>> AccountThrottle::CheckSignIn(std::string email, std::string address,
                                                      DeviceOf deviceOf) {
  const WindowRule perAddress{cfg_.LoginAddressLimit, cfg_.LoginWindow};
  const WindowRule accountCap{cfg_.LoginAccountCap, cfg_.LoginAccountCapWindow};
  // A limit of zero or less turns the delays off.
  const bool delays = cfg_.LoginAccountLimit > 0;
  SignInGate gate;
  // With every rule off the gate admits at once, without a query and without an account id.
  if (!delays && !perAddress.active() && !accountCap.active()) co_return gate;

  // The exact address decides the account: look-alikes the column's collation would match
  // count as addresses of their own, like any address without an account.
  QEL_CO_TRY(gate.accountID, co_await AccountsStore(db_).IDByEmail(email));
  // The prefix keeps ids and addresses apart: account 42 becomes "id:42". An unknown address is
  // lowercased, so its spellings in different case share one bucket.
  const std::string subject =
      gate.accountID ? "id:" + std::to_string(*gate.accountID) : "email:" + ToLower(email);
  std::optional<std::string> device;
  if (gate.accountID && deviceOf) device = deviceOf(*gate.accountID);

  std::vector<Watched> watched;
  const config::Duration memory = kFailureMemory;
  // A known device is judged by its own failures alone, so wrong guesses made elsewhere cannot
  // lock the owner out of it.
  if (device) {
    gate.knownDevice = true;
    if (delays) {
      watched.push_back({AttemptLimiter::BucketKey("login-device", subject + "\n" + *device),
                         SignInRule::Delays, memory});
    }
  } else {
    if (delays) {
      watched.push_back({AttemptLimiter::BucketKey("login-pair", subject + "\n" + address),
                         SignInRule::Delays, memory});
    }
    if (perAddress.active()) {
      watched.push_back({AttemptLimiter::BucketKey("login-address", address),
                         SignInRule::AddressWindow, cfg_.LoginWindow});
    }
    if (accountCap.active()) {
      watched.push_back({AttemptLimiter::BucketKey("login-account", subject),
                         SignInRule::AccountCap, cfg_.LoginAccountCapWindow});
    }
  }
  // Keeps the order of watched, because the loop below pairs marks[i] with watched[i].
  std::vector<std::string> buckets;
  for (const Watched& w : watched) buckets.push_back(w.bucket);
  QEL_CO_TRY(auto marks, co_await limiter_.Peek(buckets));
  const std::int64_t now = limiter_.NowMs();
  for (size_t i = 0; i < watched.size(); ++i) {
    const Watched& w = watched[i];
    std::chrono::seconds wait{0};
    switch (w.rule) {
      case SignInRule::Delays:
        wait = DelayAfterFailures(marks[i], cfg_.LoginAccountLimit, now);
        // Only the delay buckets are cleared by a success. The address window and the account cap
        // keep their failures, so signing in to one account does not wipe an address's failures
        // against others.
        if (!marks[i].empty()) gate.clearOnSuccess.push_back(w.bucket);
        break;
      case SignInRule::AddressWindow:
        wait = WaitForWindow(marks[i], perAddress, now);
        break;
      case SignInRule::AccountCap:
        wait = WaitForWindow(marks[i], accountCap, now);
        break;
    }
    // The longest wait wins: 0, 30 and 10 seconds give 30, and anything above zero refuses the
    // attempt.
    gate.retryAfter = std::max(gate.retryAfter, wait);
    gate.onFailure.push_back({w.bucket, w.keep});
  }
  gate.refused = gate.retryAfter > std::chrono::seconds(0);
  co_return gate;
}

Task<void> AccountThrottle::FinishSignIn(const SignInGate& gate, SignInOutcome outcome) {
  // A refused attempt is not counted, so retrying too early does not lengthen the wait.
  if (gate.refused) co_return;
  // Broken matches neither branch and leaves the marks alone. Errors from the limiter are dropped,
  // so they do not change the answer to the sign-in.
  if (outcome == SignInOutcome::Refused && !gate.onFailure.empty()) {
    (void)co_await limiter_.Count(gate.onFailure);
  } else if (outcome == SignInOutcome::Succeeded) {
    for (const std::string& bucket : gate.clearOnSuccess) (void)co_await limiter_.Reset(bucket);
  }
}

Task<Result<Admission>> AccountThrottle::AdmitFlow(AccountFlow flow, std::string address) {
  std::int64_t limit = 0;
  switch (flow) {
    case AccountFlow::Register:
      limit = cfg_.RegisterLimit;
      break;
    case AccountFlow::ForgotPassword:
      limit = cfg_.ForgotPasswordLimit;
      break;
    case AccountFlow::CompleteRegistration:
      limit = cfg_.CompleteRegistrationLimit;
      break;
  }
  WindowRule rule{limit, cfg_.AccountFlowWindow};
  // A flow whose rule is inactive is admitted without touching the limiter.
  if (!rule.active()) co_return Admission{};
  co_return co_await limiter_.Admit(AttemptLimiter::BucketKey(flowKind(flow), address), rule);
}

// The flow and address must be those given to AdmitFlow, since the bucket key is rebuilt from
// them.
Task<void> AccountThrottle::ForgetFlow(AccountFlow flow, std::string address, std::int64_t mark) {
  (void)co_await limiter_.Forget(AttemptLimiter::BucketKey(flowKind(flow), address), mark);
}

}  // namespace qel::auth
