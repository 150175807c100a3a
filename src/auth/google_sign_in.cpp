// Google sign-in through the OAuth 2.0 authorization-code flow: the consent URL, then the
// callback that exchanges the code, reads the profile and finds, links or creates the account.
#include "auth/auth_service.hpp"
#include "auth/crypto.hpp"
#include "core/client_errors.hpp"

namespace qel::auth {

Result<std::string> AuthService::GenerateOAuthState() { return RandomHex(16); }

std::string AuthService::GetGoogleAuthURL(std::string_view state) const {
  return GoogleOAuthClient(cfg_.OAuth.Google).AuthCodeURL(state);
}

Result<GoogleUserInfo> AuthService::fetchGoogleUserInfo(const GoogleOAuthClient& client,
                                                        std::string_view accessToken) {
  return client.FetchUserInfo(accessToken);
}

Result<TokenPair> AuthService::HandleGoogleCallback(std::string_view code) {
  GoogleOAuthClient client(cfg_.OAuth.Google);
  auto accessToken = client.Exchange(code);
  if (!accessToken) return Fail(wrap("failed to exchange code", accessToken.error()));
  auto info = fetchGoogleUserInfo(client, *accessToken);
  if (!info) return Fail(wrap("failed to fetch user info", info.error()));
  if (!info->VerifiedEmail) return Fail(ErrEmailNotVerified);
  // Without both, the lookups below could match an unrelated account.
  if (info->ID.empty() || info->Email.empty()) {
    return Fail(wrap("failed to fetch user info", Error("profile lacks id or email")));
  }

  QEL_TRY(model::Customer customer, findOrCreateGoogleUser(*info));
  // As with a password: a deactivated account gets no tokens.
  if (!customer.IsActive) return Fail(ErrUserInactive);
  recordLogin(customer);
  return issueTokenPair(customer);
}

Result<model::Customer> AuthService::findOrCreateGoogleUser(const GoogleUserInfo& info) {
  Time now = clock_();
  if (auto byID = accounts_.FindByGoogleID(info.ID)) {
    model::Customer customer = std::move(*byID);
    customer.AvatarURL = info.Picture;
    customer.UpdatedAt = now;
    (void)accounts_.UpdateAvatar(customer.ID, info.Picture, now);
    return customer;
  }

  if (auto byEmail = accounts_.FindByEmail(info.Email)) {
    model::Customer customer = std::move(*byEmail);
    bool wasVerified = customer.EmailVerified;
    customer.Provider = model::kProviderGoogle;
    customer.ProviderID = info.ID;
    customer.AvatarURL = info.Picture;
    customer.EmailVerified = true;
    customer.UpdatedAt = now;
    // is_active stays as it is: a deactivated account must not come back by signing in.
    if (wasVerified) {
      (void)accounts_.LinkGoogle(customer, now, false);
      return customer;
    }
    // Whoever registered an unverified address may not be its owner: the password and the
    // pending links they chose must not outlive the owner's Google sign-in.
    customer.Password.clear();
    customer.EmailVerificationToken.clear();
    customer.EmailVerificationExpires.reset();
    customer.PasswordResetToken.clear();
    customer.PasswordResetExpires.reset();
    (void)accounts_.LinkGoogle(customer, now, true);
    (void)email_.SendNewUserAdminNotification(info.Email, info.Name, cfg_.App.BaseURL);
    return customer;
  }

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
  if (auto inserted = accounts_.Insert(customer, clock_()); !inserted) {
    return Fail(wrap("failed to create user", inserted.error()));
  }
  (void)email_.SendNewUserAdminNotification(info.Email, info.Name, cfg_.App.BaseURL);
  return customer;
}

}  // namespace qel::auth
