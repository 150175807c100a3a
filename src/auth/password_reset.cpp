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

Task<Result<void>> AuthService::RequestPasswordReset(std::string email) {
  auto found = co_await accounts_.FindByEmail(email);
  if (!found) {
    if (found.error().is(db::ErrRecordNotFound)) co_return Result<void>{};
    co_return Fail(wrap("database error", found.error()));
  }
  const model::Customer& customer = *found;
  if (!customer.IsActive || !customer.EmailVerified || customer.Provider != model::kProviderLocal) {
    co_return Result<void>{};
  }
  Time now = clock_();
  Time earliest = now - kResetInterval;  // a link is due when the last one is this old
  if (customer.LastPasswordResetRequest && *customer.LastPasswordResetRequest > earliest) {
    co_return Result<void>{};
  }

  auto token = generateVerificationToken();
  if (!token) co_return Fail(wrap("failed to generate reset token", token.error()));
  // Two requests racing in the same hour send one link between them.
  auto saved = co_await accounts_.SaveResetToken(customer.ID, hashToken(*token),
                                                 now + kResetValidity, now, earliest);
  if (!saved) co_return Fail(wrap("failed to save reset token", saved.error()));
  if (!*saved) co_return Result<void>{};

  std::string lang = customer.Lang.empty() ? std::string("en") : customer.Lang;
  // A failure is logged by the mail service and, like every other outcome, not told.
  (void)co_await email_.SendPasswordResetEmail(customer.Email, *token, cfg_.App.BaseURL, lang);
  co_return Result<void>{};
}

Task<Result<void>> AuthService::ResetPassword(std::string token, std::string newPassword) {
  std::string digest = hashToken(token);
  auto found = co_await accounts_.FindByResetToken(digest);
  if (!found) {
    if (found.error().is(db::ErrRecordNotFound)) co_return Fail(ErrInvalidResetToken);
    co_return Fail(wrap("database error", found.error()));
  }
  const model::Customer& customer = *found;
  Time now = clock_();
  if (!customer.PasswordResetExpires || *customer.PasswordResetExpires < now) {
    co_return Fail(ErrResetTokenExpired);
  }
  if (!validateNewPassword(newPassword)) co_return Fail(ErrInvalidPassword);

  auto hash = co_await hashPassword(newPassword);
  if (!hash) co_return Fail(wrap("failed to hash password", hash.error()));
  // Of two resets racing with one token only one wins.
  auto saved = co_await accounts_.ResetPassword(customer.ID, digest, *hash, now);
  if (!saved) co_return Fail(wrap("failed to update password", saved.error()));
  if (!*saved) co_return Fail(ErrInvalidResetToken);

  co_await RevokeAllRefreshTokens(customer.ID);
  co_return Result<void>{};
}

}  // namespace qel::auth
