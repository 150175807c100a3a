// Sign-in of an account with a second factor: after a right password, a short-lived token;
// with it and a code, the sign-in's usual answer. And the policy that requires the factor.
#include <chrono>
#include <string>
#include <utility>

#include "auth/auth_service.hpp"
#include "auth/crypto.hpp"
#include "auth/totp_store.hpp"
#include "core/client_errors.hpp"

// g++ 12 takes Asio's coroutine-frame allocator and its sized delete for a mismatched pair in
// this file's coroutines (a false positive: both are Asio's own).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace qel::auth {
namespace {

constexpr std::chrono::seconds kMfaTokenLifetime{300};
constexpr int kMfaTokenTries = 5;

std::string mfaDigest(std::string_view raw) { return Sha256Hex(raw); }

bool policyCovers(std::string_view policy, std::string_view role) {
  model::Role effective = model::EffectiveRole(role);
  if (policy == "admin") return effective == model::Role::kAdmin;
  if (policy == "editor") return model::CanEditProducts(effective);
  return false;
}

}  // namespace

Task<Result<std::optional<TokenPair>>> AuthService::secondFactorChallenge(
    const model::Customer& customer) {
  QEL_CO_TRY(bool has, co_await HasTotp(customer.ID));
  if (!has) co_return std::optional<TokenPair>();
  QEL_CO_TRY(std::string raw, RandomHex(32));
  Time now = clock_();
  auto stored = co_await InsertMfaToken(db_, mfaDigest(raw), customer.ID, now + kMfaTokenLifetime,
                                        now);
  if (!stored) co_return Fail(wrap("database error", stored.error()));
  TokenPair pending;
  pending.mfaToken = std::move(raw);
  pending.response.User = customer.ToSession();  // no token: only the language of a redirect
  co_return std::optional<TokenPair>(std::move(pending));
}

Task<Result<model::Customer>> AuthService::MfaTokenAccount(std::string mfaToken) {
  if (mfaToken.size() != 64) co_return Fail(ErrInvalidMfaToken);
  auto id = co_await SpendMfaAttempt(db_, mfaDigest(mfaToken), kMfaTokenTries, clock_());
  if (!id) co_return Fail(wrap("database error", id.error()));
  if (!*id) co_return Fail(ErrInvalidMfaToken);
  auto customer = co_await accounts_.FindByID(**id);
  if (!customer) {
    if (customer.error().is(db::ErrRecordNotFound)) co_return Fail(ErrInvalidMfaToken);
    co_return Fail(wrap("database error", customer.error()));
  }
  if (!customer->IsActive) co_return Fail(ErrUserInactive);
  co_return customer;
}

Task<Result<TokenPair>> AuthService::CompleteSecondFactor(std::string mfaToken,
                                                          const model::Customer& signingIn,
                                                          SecondFactorProof proof) {
  model::Customer customer = signingIn;
  QEL_CO_TRY(bool accepted, co_await acceptSecondFactor(customer.ID, std::move(proof)));
  if (!accepted) co_return Fail(ErrInvalidTotpCode);
  auto used = co_await DeleteMfaToken(db_, mfaDigest(mfaToken));
  if (!used) co_return Fail(wrap("database error", used.error()));
  if (*used == 0) co_return Fail(ErrInvalidMfaToken);  // another request completed it first
  co_await recordLogin(customer);
  co_return co_await issueTokenPair(customer);
}

Task<Result<bool>> AuthService::MustEnrolTotp(std::uint64_t customerID, std::string_view role) {
  if (!policyCovers(cfg_.Auth.RequireTOTPFor, role)) co_return false;
  QEL_CO_TRY(bool has, co_await HasTotp(customerID));
  co_return !has;
}

}  // namespace qel::auth
