#include "api/account_handlers.hpp"

#include <boost/json/object.hpp>
#include <chrono>
#include <string>

#include "api/auth_cookies.hpp"
#include "api/response.hpp"
#include "auth/auth_service.hpp"
#include "auth/crypto.hpp"
#include "core/client_errors.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "model/requests.hpp"

namespace qel::api {
namespace {

constexpr std::string_view kStateCookie = "oauth_state";
constexpr auto kStateLifetime = std::chrono::minutes(10);

}  // namespace

Result<void> AccountHandlers::Register(http::Context& c) const {
  QEL_TRY(auto req, BindRequest(c, model::BindRegisterRequest));
  if (req.FirstName.empty() || req.LastName.empty()) return Fail(ErrFirstLastNameRequired);
  if (req.Email.empty() || req.Password.empty()) return Fail(ErrEmailPasswordRequired);
  QEL_TRY_VOID(AdmitFlow(c, *parts_.limits, auth::AccountFlow::Register));
  if (auto done = parts_.service->Register(req); !done) {
    log::Printf("Register error: {}", done.error().text());
    return Fail(done.error());
  }
  return RespondMessage(c, 201, "auth.auth_registration_successful");
}

Result<void> AccountHandlers::CompleteRegistration(http::Context& c) const {
  QEL_TRY(auto req, BindRequest(c, model::BindCompleteRegistrationRequest));
  if (req.Token.empty()) return Fail(ErrTokenRequired);
  QEL_TRY_VOID(AdmitFlow(c, *parts_.limits, auth::AccountFlow::CompleteRegistration));
  QEL_TRY(auto pair, parts_.service->CompleteRegistration(req));
  setAuthCookies(c, parts_.cfg, pair.response.AccessToken, pair.refreshToken);
  c.json(201, model::ToJson(pair.response));
  return {};
}

Result<void> AccountHandlers::ForgotPassword(http::Context& c) const {
  auto body = c.bindBody();
  if (!body) return Fail(ErrInvalidBody);
  const boost::json::value* email = body->if_contains("email");
  if (email != nullptr && !email->is_null() && !email->is_string()) return Fail(ErrInvalidBody);
  if (email == nullptr || !email->is_string() || email->get_string().empty()) {
    return Fail(ErrEmailRequired);
  }
  // A limit that cannot be counted (database down) is logged like a failed request: the
  // answer stays the same for every address.
  auto admission = parts_.limits->throttle.AdmitFlow(auth::AccountFlow::ForgotPassword,
                                                     parts_.limits->clientAddress(c));
  if (!admission) log::Printf("Password reset request error: {}", admission.error().text());
  if (admission && !admission->admitted) return TooManyAttempts(c, admission->retryAfter);
  // Whatever happened, the answer is the same: it must not tell whether the account exists.
  if (auto done = parts_.service->RequestPasswordReset(email->get_string()); !done) {
    log::Printf("Password reset request error: {}", done.error().text());
  }
  return RespondMessage(c, 200, "auth.auth_if_account_exists");
}

Result<void> AccountHandlers::ResetPassword(http::Context& c) const {
  QEL_TRY(auto req, BindRequest(c, model::BindResetPasswordRequest));
  if (req.Token.empty() || req.Password.empty()) return Fail(ErrTokenPasswordRequired);
  QEL_TRY_VOID(parts_.service->ResetPassword(req.Token, req.Password));
  return RespondMessage(c, 200, "auth.auth_password_reset_successfully");
}

Result<void> AccountHandlers::GoogleLogin(http::Context& c) const {
  QEL_TRY(std::string state, auth::AuthService::GenerateOAuthState());
  std::string url = parts_.service->GetGoogleAuthURL(state);
  if (HasLineBreak(url)) return Fail(Error("consent URL holds a line break"));
  c.setCookie(AuthCookie(parts_.cfg, kStateCookie, state, SystemNow() + kStateLifetime, true));
  c.redirect(url, 303);
  return {};
}

Result<void> AccountHandlers::GoogleCallback(http::Context& c) const {
  std::optional<std::string> cookie = c.cookie(kStateCookie);
  std::string state = c.query("state").value_or("");
  if (!cookie || cookie->empty() || !auth::ConstantTimeEquals(*cookie, state)) {
    // A state mismatch is a bad request here, not the token error's usual 401.
    return RespondError(c, 400, ErrInvalidToken);
  }
  c.setCookie(AuthCookie(parts_.cfg, kStateCookie, "", SystemNow() - std::chrono::hours(1), true));

  std::string code = c.query("code").value_or("");
  if (code.empty()) return Fail(ErrInvalidBody);
  auto pair = parts_.service->HandleGoogleCallback(code);
  if (!pair) {
    log::Printf("Google OAuth callback error: {}", pair.error().text());
    return Fail(pair.error());
  }

  const std::string& lang = pair->response.User.Lang;
  std::string target = parts_.cfg.App.BaseURL + "/" + (lang.empty() ? std::string("en") : lang);
  // The language comes from the account row; it must never split the Location header.
  if (HasLineBreak(target)) {
    log::Printf("Google OAuth callback error: redirect target holds a line break");
    return Fail(Error("redirect target holds a line break"));
  }
  setAuthCookies(c, parts_.cfg, pair->response.AccessToken, pair->refreshToken);
  c.redirect(target, 303);
  return {};
}

std::shared_ptr<const AccountHandlers> NewAccountHandlers(
    const Services& s, std::shared_ptr<auth::AuthService> service,
    std::shared_ptr<AccountLimits> limits) {
  return std::make_shared<const AccountHandlers>(
      AuthHandlerParts{s.cfg, std::move(service), std::move(limits)});
}

}  // namespace qel::api
