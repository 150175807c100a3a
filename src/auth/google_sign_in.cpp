// Google sign-in through the OAuth 2.0 authorization-code flow: the consent URL, then the
// callback that exchanges the code, reads the profile and finds, links or creates the account.
#include "auth/auth_service.hpp"
#include "auth/crypto.hpp"
#include "auth/email_address.hpp"
#include "core/client_errors.hpp"

namespace qel::auth {

Result<std::string> AuthService::GenerateOAuthState() { return RandomHex(16); }

std::string AuthService::GetGoogleAuthURL(std::string_view state) const {
  return GoogleOAuthClient(cfg_.OAuth.Google).AuthCodeURL(state);
}

Result<GoogleUserInfo> AuthService::fetchGoogleUserInfo(const GoogleOAuthClient& client,
                                                        std::string_view accessToken) const {
  return client.FetchUserInfo(accessToken);
}

Task<Result<TokenPair>> AuthService::HandleGoogleCallback(std::string code) {
  // Both calls to Google in one lane job: one hop there and back, and the per-call time-outs
  // bound how long it holds the lane's thread.
  auto info = co_await lanes_.outgoing.run([&]() -> Result<GoogleUserInfo> {
    GoogleOAuthClient client(cfg_.OAuth.Google);
    auto accessToken = client.Exchange(code);
    if (!accessToken) return Fail(wrap("failed to exchange code", accessToken.error()));
    auto fetched = fetchGoogleUserInfo(client, *accessToken);
    if (!fetched) return Fail(wrap("failed to fetch user info", fetched.error()));
    return fetched;
  });
  if (!info) co_return Fail(info.error());
  if (!info->VerifiedEmail) co_return Fail(ErrEmailNotVerified);
  // Without both, the lookups below could match an unrelated account.
  if (info->ID.empty() || info->Email.empty()) {
    co_return Fail(wrap("failed to fetch user info", Error("profile lacks id or email")));
  }

  QEL_CO_TRY(model::Customer customer, co_await findOrCreateGoogleUser(std::move(*info)));
  // As with a password: a deactivated account gets no tokens.
  if (!customer.IsActive) co_return Fail(ErrUserInactive);
  // Google stands in for the password only: an account with a second factor still owes a code.
  QEL_CO_TRY(auto pending, co_await secondFactorChallenge(customer));
  if (pending) co_return std::move(*pending);
  co_await recordLogin(customer);
  co_return co_await issueTokenPair(customer);
}

Task<Result<model::Customer>> AuthService::findOrCreateGoogleUser(GoogleUserInfo info) {
  Time now = clock_();
  auto byID = co_await accounts_.FindByGoogleID(info.ID);
  if (byID) {
    model::Customer customer = std::move(*byID);
    customer.AvatarURL = info.Picture;
    customer.UpdatedAt = now;
    (void)co_await accounts_.UpdateAvatar(customer.ID, info.Picture, now);
    co_return customer;
  }

  auto byEmail = co_await accounts_.FindByEmail(info.Email);
  if (byEmail) {
    model::Customer customer = std::move(*byEmail);
    bool wasVerified = customer.EmailVerified;
    customer.Provider = model::kProviderGoogle;
    customer.ProviderID = info.ID;
    customer.AvatarURL = info.Picture;
    customer.EmailVerified = true;
    customer.UpdatedAt = now;
    // is_active stays as it is: a deactivated account must not come back by signing in.
    if (wasVerified) {
      (void)co_await accounts_.LinkGoogle(customer, now, false);
      co_return customer;
    }
    // Whoever registered an unverified address may not be its owner: the password and the
    // pending links they chose must not outlive the owner's Google sign-in.
    customer.Password.clear();
    customer.EmailVerificationToken.clear();
    customer.EmailVerificationExpires.reset();
    customer.PasswordResetToken.clear();
    customer.PasswordResetExpires.reset();
    (void)co_await accounts_.LinkGoogle(customer, now, true);
    (void)co_await email_.SendNewUserAdminNotification(info.Email, info.Name, cfg_.App.BaseURL);
    co_return customer;
  }

  // A new account only for an address that cannot pass for another one.
  if (!IsDistinctEmailAddress(info.Email)) co_return Fail(ErrEmailCharactersNotAllowed);
  model::Customer customer;
  customer.Email = info.Email;
  customer.FirstName = info.GivenName;
  customer.LastName = info.FamilyName;
  customer.Provider = model::kProviderGoogle;
  customer.ProviderID = info.ID;
  customer.AvatarURL = info.Picture;
  customer.Role = model::kRoleUser;
  customer.IsActive = true;
  customer.EmailVerified = true;
  customer.Lang = "en";
  auto inserted = co_await accounts_.InsertNew(customer, clock_());
  if (!inserted) co_return Fail(inserted.error());
  (void)co_await email_.SendNewUserAdminNotification(info.Email, info.Name, cfg_.App.BaseURL);
  co_return customer;
}

}  // namespace qel::auth
