/*
 * Counts an attempt before its outcome is known and settles it afterwards. BeginSignIn counts in
 * the account's window, then in the address's, and returns the bucket keys and marks that
 * EndSignIn needs to take the attempt back. AdmitFlow and ForgetFlow do the same with one window
 * per flow and address. A rule that is not active leaves an empty bucket or a mark of 0, so
 * settling it does nothing.
 */
#include "auth/account_throttle.hpp"

#include <vector>

#include "auth/accounts_store.hpp"
#include "core/text.hpp"

namespace qel::auth {
namespace {

// The kind is hashed into the bucket key, so the flows of one address count apart; changing a
// string starts that flow with fresh windows.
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

}  // namespace

AccountThrottle::AccountThrottle(const config::ThrottleConfig& cfg, db::Pool& db, Clock clock)
    : cfg_(cfg), db_(db), limiter_(db, std::move(clock)) {}

// The prefixes keep an id and an address from forming the same subject. An address without an
// account is counted too; once an account takes it, the subject becomes the id and the old count
// is left behind.
Task<Result<std::string>> AccountThrottle::accountSubject(std::string email) {
  QEL_CO_TRY(std::optional<std::uint64_t> id, co_await AccountsStore(db_).IDByEmail(email));
  if (id) co_return "id:" + std::to_string(*id);
  co_return "email:" + ToLower(email);
}

Task<Result<SignInAttempt>> AccountThrottle::BeginSignIn(std::string email, std::string address) {
  WindowRule perAccount{cfg_.LoginAccountLimit, cfg_.LoginWindow};
  WindowRule perAddress{cfg_.LoginAddressLimit, cfg_.LoginWindow};
  SignInAttempt attempt;
  if (perAccount.active()) {
    QEL_CO_TRY(std::string subject, co_await accountSubject(email));
    attempt.accountBucket = AttemptLimiter::BucketKey("login-account", subject);
    QEL_CO_TRY(Admission a, co_await limiter_.Admit(attempt.accountBucket, perAccount));
    if (!a.admitted) {
      attempt.refused = true;
      attempt.retryAfter = a.retryAfter;
      co_return attempt;
    }
    attempt.accountMark = a.mark;
  }
  if (perAddress.active()) {
    attempt.addressBucket = AttemptLimiter::BucketKey("login-address", address);
    auto a = co_await limiter_.Admit(attempt.addressBucket, perAddress);
    // The account's attempt is already counted here, so an error and a refusal both take it back
    // before returning.
    if (!a || !a->admitted) {
      (void)co_await limiter_.Forget(attempt.accountBucket, attempt.accountMark);
      if (!a) co_return Fail(a.error());
      attempt.refused = true;
      attempt.retryAfter = a->retryAfter;
      co_return attempt;
    }
    attempt.addressMark = a->mark;
  }
  co_return attempt;
}

Task<void> AccountThrottle::EndSignIn(SignInAttempt attempt, SignInOutcome outcome) {
  if (attempt.refused || outcome == SignInOutcome::Refused) co_return;
  if (!attempt.accountBucket.empty()) {
    if (outcome == SignInOutcome::Succeeded) {
      (void)co_await limiter_.Reset(attempt.accountBucket);
    } else {
      (void)co_await limiter_.Forget(attempt.accountBucket, attempt.accountMark);
    }
  }
  // Even a success removes just its own mark, so earlier failures from this address stay counted.
  if (!attempt.addressBucket.empty()) {
    (void)co_await limiter_.Forget(attempt.addressBucket, attempt.addressMark);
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
  if (!rule.active()) co_return Admission{};
  co_return co_await limiter_.Admit(AttemptLimiter::BucketKey(flowKind(flow), address), rule);
}

Task<void> AccountThrottle::ForgetFlow(AccountFlow flow, std::string address, std::int64_t mark) {
  (void)co_await limiter_.Forget(AttemptLimiter::BucketKey(flowKind(flow), address), mark);
}

}  // namespace qel::auth
