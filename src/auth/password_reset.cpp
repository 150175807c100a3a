// Password reset by mailed link: one link per account and hour, each valid for one hour and
// usable once; a successful reset signs the account out everywhere.
#include <chrono>

#include "auth/auth_service.hpp"
#include "auth/password_hash.hpp"
#include "auth/password_policy.hpp"
#include "core/client_errors.hpp"

namespace qel::auth {
namespace {

constexpr auto kResetValidity = std::chrono::hours(1);
constexpr auto kResetInterval = std::chrono::hours(1);

}  // namespace

Result<void> AuthService::RequestPasswordReset(std::string_view email) {
  auto found = accounts_.FindByEmail(email);
  if (!found) {
    if (found.error().is(db::ErrRecordNotFound)) return {};
    return Fail(wrap("database error", found.error()));
  }
  const model::Customer& customer = *found;
  if (!customer.IsActive || !customer.EmailVerified || customer.Provider != model::kProviderLocal) {
    return {};
  }
  Time now = clock_();
  Time earliest = now - kResetInterval;  // a link is due when the last one is this old
  if (customer.LastPasswordResetRequest && *customer.LastPasswordResetRequest > earliest) {
    return {};
  }

  auto token = generateVerificationToken();
  if (!token) return Fail(wrap("failed to generate reset token", token.error()));
  // Two requests racing in the same hour send one link between them.
  auto saved =
      accounts_.SaveResetToken(customer.ID, hashToken(*token), now + kResetValidity, now, earliest);
  if (!saved) return Fail(wrap("failed to save reset token", saved.error()));
  if (!*saved) return {};

  std::string_view lang = customer.Lang.empty() ? std::string_view("en") : customer.Lang;
  (void)email_.SendPasswordResetEmail(customer.Email, *token, cfg_.App.BaseURL, lang);
  return {};
}

Result<void> AuthService::ResetPassword(std::string_view token, std::string_view newPassword) {
  std::string digest = hashToken(token);
  auto found = accounts_.FindByResetToken(digest);
  if (!found) {
    if (found.error().is(db::ErrRecordNotFound)) return Fail(ErrInvalidResetToken);
    return Fail(wrap("database error", found.error()));
  }
  const model::Customer& customer = *found;
  Time now = clock_();
  if (!customer.PasswordResetExpires || *customer.PasswordResetExpires < now) {
    return Fail(ErrResetTokenExpired);
  }
  if (!validateNewPassword(newPassword)) return Fail(ErrInvalidPassword);

  auto hash = HashPassword(newPassword, kBcryptCost);
  if (!hash) return Fail(wrap("failed to hash password", hash.error()));
  // Of two resets racing with one token only one wins.
  auto saved = accounts_.ResetPassword(customer.ID, digest, *hash, now);
  if (!saved) return Fail(wrap("failed to update password", saved.error()));
  if (!*saved) return Fail(ErrInvalidResetToken);

  RevokeAllRefreshTokens(customer.ID);
  return {};
}

}  // namespace qel::auth
