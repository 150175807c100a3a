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

using ServicePtr = std::shared_ptr<auth::AuthService>;

constexpr std::string_view kStateCookie = "oauth_state";
constexpr auto kStateLifetime = std::chrono::minutes(10);

Result<void> registerAccount(http::Context& c, auth::AuthService& service,
                             AccountLimits& limits) {
  auto body = c.bindBody();
  if (!body) return RespondError(c, ErrInvalidBody);
  auto req = model::BindRegisterRequest(*body);
  if (!req) return RespondError(c, ErrInvalidBody);
  if (req->FirstName.empty() || req->LastName.empty()) {
    return RespondError(c, ErrFirstLastNameRequired);
  }
  if (req->Email.empty() || req->Password.empty()) {
    return RespondError(c, ErrEmailPasswordRequired);
  }
  if (RefusedFlow(c, limits, auth::AccountFlow::Register)) return {};
  if (auto done = service.Register(*req); !done) {
    log::Printf("Register error: {}", done.error().text());
    return RespondError(c, done.error());
  }
  return RespondMessage(c, 201, "auth.auth_registration_successful");
}

Result<void> completeRegistration(http::Context& c, const config::Config& cfg,
                                  auth::AuthService& service, AccountLimits& limits) {
  auto body = c.bindBody();
  if (!body) return RespondError(c, ErrInvalidBody);
  auto req = model::BindCompleteRegistrationRequest(*body);
  if (!req) return RespondError(c, ErrInvalidBody);
  if (req->Token.empty()) return RespondError(c, ErrTokenRequired);
  if (RefusedFlow(c, limits, auth::AccountFlow::CompleteRegistration)) return {};
  auto pair = service.CompleteRegistration(*req);
  if (!pair) return RespondError(c, pair.error());
  setAuthCookies(c, cfg, pair->response.AccessToken, pair->refreshToken);
  c.json(201, model::ToJson(pair->response));
  return {};
}

Result<void> forgotPassword(http::Context& c, auth::AuthService& service,
                            AccountLimits& limits) {
  auto body = c.bindBody();
  if (!body) return RespondError(c, ErrInvalidBody);
  const boost::json::value* email = body->if_contains("email");
  if (email != nullptr && !email->is_null() && !email->is_string()) {
    return RespondError(c, ErrInvalidBody);
  }
  if (email == nullptr || !email->is_string() || email->get_string().empty()) {
    return RespondError(c, ErrEmailRequired);
  }
  // A limit that cannot be counted (database down) is logged like a failed request: the
  // answer stays the same for every address.
  auto admission = limits.throttle.AdmitFlow(auth::AccountFlow::ForgotPassword,
                                             limits.clientAddress(c));
  if (!admission) log::Printf("Password reset request error: {}", admission.error().text());
  if (admission && !admission->admitted) {
    return RespondTooManyAttempts(c, admission->retryAfter);
  }
  // Whatever happened, the answer is the same: it must not tell whether the account exists.
  if (auto done = service.RequestPasswordReset(email->get_string()); !done) {
    log::Printf("Password reset request error: {}", done.error().text());
  }
  return RespondMessage(c, 200, "auth.auth_if_account_exists");
}

Result<void> resetPassword(http::Context& c, auth::AuthService& service) {
  auto body = c.bindBody();
  if (!body) return RespondError(c, ErrInvalidBody);
  auto req = model::BindResetPasswordRequest(*body);
  if (!req) return RespondError(c, ErrInvalidBody);
  if (req->Token.empty() || req->Password.empty()) {
    return RespondError(c, ErrTokenPasswordRequired);
  }
  if (auto done = service.ResetPassword(req->Token, req->Password); !done) {
    return RespondError(c, done.error());
  }
  return RespondMessage(c, 200, "auth.auth_password_reset_successfully");
}

Result<void> googleLogin(http::Context& c, const config::Config& cfg, auth::AuthService& service) {
  auto state = auth::AuthService::GenerateOAuthState();
  if (!state) return RespondError(c, 500, state.error());
  std::string url = service.GetGoogleAuthURL(*state);
  if (HasLineBreak(url)) return RespondError(c, 500, Error("consent URL holds a line break"));
  c.setCookie(AuthCookie(cfg, kStateCookie, *state, SystemNow() + kStateLifetime, true));
  c.redirect(url, 303);
  return {};
}

Result<void> googleCallback(http::Context& c, const config::Config& cfg,
                            auth::AuthService& service) {
  std::optional<std::string> cookie = c.cookie(kStateCookie);
  std::string state = c.query("state").value_or("");
  if (!cookie || cookie->empty() || !auth::ConstantTimeEquals(*cookie, state)) {
    return RespondError(c, 400, ErrInvalidToken);
  }
  c.setCookie(AuthCookie(cfg, kStateCookie, "", SystemNow() - std::chrono::hours(1), true));

  std::string code = c.query("code").value_or("");
  if (code.empty()) return RespondError(c, 400, ErrInvalidBody);
  auto pair = service.HandleGoogleCallback(code);
  if (!pair) {
    log::Printf("Google OAuth callback error: {}", pair.error().text());
    return RespondError(c, pair.error());
  }

  const std::string& lang = pair->response.User.Lang;
  std::string target = cfg.App.BaseURL + "/" + (lang.empty() ? std::string("en") : lang);
  // The language comes from the account row; it must never split the Location header.
  if (HasLineBreak(target)) {
    log::Printf("Google OAuth callback error: redirect target holds a line break");
    return RespondError(c, 500, Error("redirect target holds a line break"));
  }
  setAuthCookies(c, cfg, pair->response.AccessToken, pair->refreshToken);
  c.redirect(target, 303);
  return {};
}

}  // namespace

AccountHandlers NewAccountHandlers(const Services& s, ServicePtr service,
                                   std::shared_ptr<AccountLimits> limits) {
  const config::Config& cfg = s.cfg;
  AccountHandlers h;
  h.Register = [service, limits](http::Context& c) {
    return registerAccount(c, *service, *limits);
  };
  h.CompleteRegistration = [&cfg, service, limits](http::Context& c) {
    return completeRegistration(c, cfg, *service, *limits);
  };
  h.ForgotPassword = [service, limits](http::Context& c) {
    return forgotPassword(c, *service, *limits);
  };
  h.ResetPassword = [service](http::Context& c) { return resetPassword(c, *service); };
  h.GoogleLogin = [&cfg, service](http::Context& c) { return googleLogin(c, cfg, *service); };
  h.GoogleCallback = [&cfg, service](http::Context& c) {
    return googleCallback(c, cfg, *service);
  };
  return h;
}

}  // namespace qel::api
