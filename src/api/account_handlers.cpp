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

Task<Result<void>> AccountHandlers::Register(http::Context& c) const {
  QEL_CO_TRY(auto req, BindRequest(c, model::BindRegisterRequest));
  if (req.FirstName.empty() || req.LastName.empty()) co_return Fail(ErrFirstLastNameRequired);
  if (req.Email.empty() || req.Password.empty()) co_return Fail(ErrEmailPasswordRequired);
  // Before anything is counted or stored: an account whose link cannot be mailed would hold
  // the address until the link expired.
  if (parts_.service->MailBusy()) co_return Fail(ErrServerBusy);
  QEL_CO_TRY(std::int64_t mark, co_await AdmitFlow(c, *parts_.limits, auth::AccountFlow::Register));
  auto done = co_await parts_.service->Register(req);
  if (!done) {
    log::Printf("Register error: {}", done.error().text());
    // A full bcrypt lane is no attempt of the client's.
    if (done.error().is(ErrServerBusy)) {
      co_await TakeBackFlow(c, *parts_.limits, auth::AccountFlow::Register, mark);
    }
    co_return Fail(done.error());
  }
  co_return RespondMessage(c, 201, "auth.auth_registration_successful");
}

Task<Result<void>> AccountHandlers::CompleteRegistration(http::Context& c) const {
  QEL_CO_TRY(auto req, BindRequest(c, model::BindCompleteRegistrationRequest));
  if (req.Token.empty()) co_return Fail(ErrTokenRequired);
  QEL_CO_TRY_VOID(co_await AdmitFlow(c, *parts_.limits, auth::AccountFlow::CompleteRegistration));
  QEL_CO_TRY(auto pair, co_await parts_.service->CompleteRegistration(req));
  co_await NoteSessionClient(c, parts_, pair);
  setAuthCookies(c, parts_.cfg, pair.response.AccessToken, pair.refreshToken);
  c.json(201, model::ToJson(pair.response));
  co_return Result<void>{};
}

Task<Result<void>> AccountHandlers::ForgotPassword(http::Context& c) const {
  auto body = c.bindBody();
  if (!body) co_return Fail(ErrInvalidBody);
  const boost::json::value* email = body->if_contains("email");
  if (email != nullptr && !email->is_null() && !email->is_string()) co_return Fail(ErrInvalidBody);
  if (email == nullptr || !email->is_string() || email->get_string().empty()) {
    co_return Fail(ErrEmailRequired);
  }
  // Asked before the account is looked up, so the busy answer is the same for every address.
  if (parts_.service->MailBusy()) co_return Fail(ErrServerBusy);
  // A limit that cannot be counted (database down) is logged like a failed request: the
  // answer stays the same for every address.
  auto admission = co_await parts_.limits->throttle.AdmitFlow(auth::AccountFlow::ForgotPassword,
                                                              parts_.limits->clientAddress(c));
  if (!admission) log::Printf("Password reset request error: {}", admission.error().text());
  if (admission && !admission->admitted) co_return TooManyAttempts(c, admission->retryAfter);
  // Whatever happened, the answer is the same: it must not tell whether the account exists.
  auto done = co_await parts_.service->RequestPasswordReset(std::string(email->get_string()));
  if (!done) log::Printf("Password reset request error: {}", done.error().text());
  co_return RespondMessage(c, 200, "auth.auth_if_account_exists");
}

Task<Result<void>> AccountHandlers::ResetPassword(http::Context& c) const {
  QEL_CO_TRY(auto req, BindRequest(c, model::BindResetPasswordRequest));
  if (req.Token.empty() || req.Password.empty()) co_return Fail(ErrTokenPasswordRequired);
  QEL_CO_TRY_VOID(co_await parts_.service->ResetPassword(req.Token, req.Password));
  co_return RespondMessage(c, 200, "auth.auth_password_reset_successfully");
}

Task<Result<void>> AccountHandlers::GoogleLogin(http::Context& c) const {
  QEL_CO_TRY(std::string state, auth::AuthService::GenerateOAuthState());
  std::string url = parts_.service->GetGoogleAuthURL(state);
  if (HasLineBreak(url)) co_return Fail(Error("consent URL holds a line break"));
  c.setCookie(AuthCookie(parts_.cfg, kStateCookie, state, SystemNow() + kStateLifetime, true));
  c.redirect(url, 303);
  co_return Result<void>{};
}

Task<Result<void>> AccountHandlers::GoogleCallback(http::Context& c) const {
  std::optional<std::string> cookie = c.cookie(kStateCookie);
  std::string state = c.query("state").value_or("");
  if (!cookie || cookie->empty() || !auth::ConstantTimeEquals(*cookie, state)) {
    // A state mismatch is a bad request here, not the token error's usual 401.
    co_return RespondError(c, 400, ErrInvalidToken);
  }
  c.setCookie(AuthCookie(parts_.cfg, kStateCookie, "", SystemNow() - std::chrono::hours(1), true));

  std::string code = c.query("code").value_or("");
  if (code.empty()) co_return Fail(ErrInvalidBody);
  auto pair = co_await parts_.service->HandleGoogleCallback(code);
  if (!pair) {
    log::Printf("Google OAuth callback error: {}", pair.error().text());
    co_return Fail(pair.error());
  }

  const std::string& lang = pair->response.User.Lang;
  std::string target = parts_.cfg.App.BaseURL + "/" + (lang.empty() ? std::string("en") : lang);
  // An account with a second factor goes to the code page; the token rides in the fragment,
  // which no server, log or Referer sees.
  if (!pair->mfaToken.empty()) target += "/sign-in/code#mfa_token=" + pair->mfaToken;
  // The language comes from the account row; it must never split the Location header.
  if (HasLineBreak(target)) {
    log::Printf("Google OAuth callback error: redirect target holds a line break");
    co_return Fail(Error("redirect target holds a line break"));
  }
  if (!pair->mfaToken.empty()) {
    c.redirect(target, 303);
    co_return Result<void>{};
  }
  co_await NoteSessionClient(c, parts_, *pair);
  setAuthCookies(c, parts_.cfg, pair->response.AccessToken, pair->refreshToken);
  c.redirect(target, 303);
  co_return Result<void>{};
}

std::shared_ptr<const AccountHandlers> NewAccountHandlers(
    const Services& s, std::shared_ptr<auth::AuthService> service,
    std::shared_ptr<AccountLimits> limits) {
  return std::make_shared<const AccountHandlers>(
      AuthHandlerParts{s.cfg, std::move(service), std::move(limits)});
}

}  // namespace qel::api
