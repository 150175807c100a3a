// Registration with e-mail verification: Register stores an account that cannot sign in yet,
// CompleteRegistration activates it from the mailed token and signs the user in.
#include <chrono>

#include "auth/auth_service.hpp"
#include "auth/crypto.hpp"
#include "auth/email_address.hpp"
#include "auth/password_hash.hpp"
#include "auth/password_policy.hpp"
#include "core/client_errors.hpp"

namespace qel::auth {
namespace {

constexpr auto kVerificationValidity = std::chrono::hours(24);

}  // namespace

Result<std::string> AuthService::generateVerificationToken() { return RandomHex(32); }

Task<Result<void>> AuthService::Register(model::RegisterRequest req) {
  // A failed lookup (no account, or the database) lets registration go on; the unique index
  // on email still refuses a duplicate at the insert.
  if (!IsDistinctEmailAddress(req.Email)) co_return Fail(ErrEmailCharactersNotAllowed);
  auto existing = co_await accounts_.FindByEmail(req.Email);
  if (existing) co_return Fail(ErrEmailExists);
  if (req.Password != req.ConfirmPassword) co_return Fail(ErrPasswordsDoNotMatch);
  if (!validateNewPassword(req.Password)) co_return Fail(ErrInvalidPassword);

  auto hash = co_await hashPassword(req.Password);
  if (!hash) co_return Fail(wrap("failed to hash password", hash.error()));
  auto token = generateVerificationToken();
  if (!token) co_return Fail(wrap("failed to generate verification token", token.error()));

  model::Customer customer;
  customer.Email = req.Email;
  customer.Password = *hash;
  customer.FirstName = req.FirstName;
  customer.LastName = req.LastName;
  customer.Role = model::kRoleUser;
  customer.Provider = model::kProviderLocal;
  customer.EmailVerified = false;
  // Only the digest is stored: a leaked table must not complete anyone's registration.
  customer.EmailVerificationToken = hashToken(*token);
  customer.EmailVerificationExpires = clock_() + kVerificationValidity;
  customer.Lang = req.Lang.empty() ? "en" : req.Lang;
  auto inserted = co_await accounts_.InsertNew(customer, clock_());
  if (!inserted) co_return Fail(inserted.error());

  // A mail that does not go out (logged) leaves the answer as it is: the account is stored.
  (void)co_await email_.SendVerificationEmail(customer.Email, *token, cfg_.App.BaseURL,
                                              customer.Lang);
  co_return Result<void>{};
}

Task<Result<TokenPair>> AuthService::CompleteRegistration(model::CompleteRegistrationRequest req) {
  std::string digest = hashToken(req.Token);
  auto found = co_await accounts_.FindByVerificationToken(digest);
  if (!found) {
    if (found.error().is(db::ErrRecordNotFound)) co_return Fail(ErrInvalidVerificationToken);
    co_return Fail(wrap("database error", found.error()));
  }
  model::Customer customer = std::move(*found);
  Time now = clock_();
  if (customer.EmailVerificationExpires && *customer.EmailVerificationExpires < now) {
    co_return Fail(ErrVerificationTokenExpired);
  }

  // Of two completions racing with one token only the first consumes it.
  auto updated = co_await accounts_.CompleteVerification(customer.ID, digest, now);
  if (!updated) co_return Fail(wrap("failed to update user", updated.error()));
  if (!*updated) co_return Fail(ErrInvalidVerificationToken);
  customer.IsActive = true;
  customer.EmailVerified = true;
  customer.EmailVerificationToken.clear();
  customer.EmailVerificationExpires.reset();
  customer.UpdatedAt = now;

  (void)co_await email_.SendNewUserAdminNotification(customer.Email, customer.FullName(),
                                                     cfg_.App.BaseURL);
  co_return co_await issueTokenPair(customer);
}

}  // namespace qel::auth
