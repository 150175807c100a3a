#include "auth/account_throttle.hpp"

#include <vector>

#include "auth/accounts_store.hpp"
#include "core/text.hpp"

namespace qel::auth {
namespace {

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

Result<std::string> AccountThrottle::accountSubject(std::string_view email) {
  QEL_TRY(std::optional<std::uint64_t> id, AccountsStore(db_).IDByEmail(email));
  if (id) return "id:" + std::to_string(*id);
  return "email:" + ToLower(email);
}

Result<SignInAttempt> AccountThrottle::BeginSignIn(std::string_view email,
                                                   std::string_view address) {
  WindowRule perAccount{cfg_.LoginAccountLimit, cfg_.LoginWindow};
  WindowRule perAddress{cfg_.LoginAddressLimit, cfg_.LoginWindow};
  SignInAttempt attempt;
  if (perAccount.active()) {
    QEL_TRY(std::string subject, accountSubject(email));
    attempt.accountBucket = AttemptLimiter::BucketKey("login-account", subject);
    QEL_TRY(Admission a, limiter_.Admit(attempt.accountBucket, perAccount));
    if (!a.admitted) {
      attempt.refused = true;
      attempt.retryAfter = a.retryAfter;
      return attempt;
    }
    attempt.accountMark = a.mark;
  }
  if (perAddress.active()) {
    attempt.addressBucket = AttemptLimiter::BucketKey("login-address", address);
    auto a = limiter_.Admit(attempt.addressBucket, perAddress);
    if (!a || !a->admitted) {
      (void)limiter_.Forget(attempt.accountBucket, attempt.accountMark);
      if (!a) return Fail(a.error());
      attempt.refused = true;
      attempt.retryAfter = a->retryAfter;
      return attempt;
    }
    attempt.addressMark = a->mark;
  }
  return attempt;
}

void AccountThrottle::EndSignIn(const SignInAttempt& attempt, SignInOutcome outcome) {
  if (attempt.refused || outcome == SignInOutcome::Refused) return;
  if (!attempt.accountBucket.empty()) {
    if (outcome == SignInOutcome::Succeeded) {
      (void)limiter_.Reset(attempt.accountBucket);
    } else {
      (void)limiter_.Forget(attempt.accountBucket, attempt.accountMark);
    }
  }
  if (!attempt.addressBucket.empty()) {
    (void)limiter_.Forget(attempt.addressBucket, attempt.addressMark);
  }
}

Result<Admission> AccountThrottle::AdmitFlow(AccountFlow flow, std::string_view address) {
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
  if (!rule.active()) return Admission{};
  return limiter_.Admit(AttemptLimiter::BucketKey(flowKind(flow), address), rule);
}

}  // namespace qel::auth
