// Registration with e-mail verification: Register stores an account that cannot sign in yet,
// CompleteRegistration activates it from the mailed token and signs the user in.
#include <chrono>

#include "auth/auth_service.hpp"
#include "auth/crypto.hpp"
#include "auth/password_hash.hpp"
#include "auth/password_policy.hpp"
#include "core/client_errors.hpp"

namespace qel::auth {
namespace {

constexpr auto kVerificationValidity = std::chrono::hours(24);

}  // namespace

Result<std::string> AuthService::generateVerificationToken() { return RandomHex(32); }

Result<void> AuthService::Register(const model::RegisterRequest& req) {
  // A failed lookup (no account, or the database) lets registration go on; the unique index
  // on email still refuses a duplicate at the insert.
  if (accounts_.FindByEmail(req.Email)) return Fail(ErrEmailExists);
  if (req.Password != req.ConfirmPassword) return Fail(ErrPasswordsDoNotMatch);
  if (!validateNewPassword(req.Password)) return Fail(ErrInvalidPassword);

  auto hash = HashPassword(req.Password, kBcryptCost);
  if (!hash) return Fail(wrap("failed to hash password", hash.error()));
  auto token = generateVerificationToken();
  if (!token) return Fail(wrap("failed to generate verification token", token.error()));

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
  if (auto inserted = accounts_.Insert(customer, clock_()); !inserted) {
    return Fail(wrap("failed to create user", inserted.error()));
  }

  (void)email_.SendVerificationEmail(customer.Email, *token, cfg_.App.BaseURL, customer.Lang);
  return {};
}

Result<TokenPair> AuthService::CompleteRegistration(
    const model::CompleteRegistrationRequest& req) {
  std::string digest = hashToken(req.Token);
  auto found = accounts_.FindByVerificationToken(digest);
  if (!found) {
    if (found.error().is(db::ErrRecordNotFound)) return Fail(ErrInvalidVerificationToken);
    return Fail(wrap("database error", found.error()));
  }
  model::Customer customer = std::move(*found);
  Time now = clock_();
  if (customer.EmailVerificationExpires && *customer.EmailVerificationExpires < now) {
    return Fail(ErrVerificationTokenExpired);
  }

  // Of two completions racing with one token only the first consumes it.
  auto updated = accounts_.CompleteVerification(customer.ID, digest, now);
  if (!updated) return Fail(wrap("failed to update user", updated.error()));
  if (!*updated) return Fail(ErrInvalidVerificationToken);
  customer.IsActive = true;
  customer.EmailVerified = true;
  customer.EmailVerificationToken.clear();
  customer.EmailVerificationExpires.reset();
  customer.UpdatedAt = now;

  (void)email_.SendNewUserAdminNotification(customer.Email, customer.FullName(),
                                            cfg_.App.BaseURL);
  return issueTokenPair(customer);
}

}  // namespace qel::auth
