#include "api/session_handlers.hpp"

#include <boost/json/object.hpp>

#include <string>

#include "api/auth_cookies.hpp"
#include "api/response.hpp"
#include "api/translate.hpp"
#include "core/client_errors.hpp"
#include "model/requests.hpp"

namespace qel::api {
namespace {

using ServicePtr = std::shared_ptr<auth::AuthService>;

Result<void> answerPair(http::Context& c, const config::Config& cfg, const auth::TokenPair& pair) {
  setAuthCookies(c, cfg, pair.response.AccessToken, pair.refreshToken);
  c.json(200, model::ToJson(pair.response));
  return {};
}

auth::SignInOutcome outcomeOf(const Result<auth::TokenPair>& pair) {
  if (pair) return auth::SignInOutcome::Succeeded;
  return FindClientError(pair.error()) ? auth::SignInOutcome::Refused
                                       : auth::SignInOutcome::Broken;
}

Result<void> login(http::Context& c, const config::Config& cfg, auth::AuthService& service,
                   AccountLimits& limits) {
  auto body = c.bindBody();
  if (!body) return RespondError(c, ErrInvalidBody);
  auto req = model::BindLoginRequest(*body);
  if (!req) return RespondError(c, ErrInvalidBody);
  if (req->Email.empty() || req->Password.empty()) {
    return RespondError(c, ErrEmailPasswordRequired);
  }
  // Over a limit the answer comes before any password is compared.
  auto attempt = limits.throttle.BeginSignIn(req->Email, limits.clientAddress(c));
  if (!attempt) return RespondError(c, attempt.error());
  if (attempt->refused) return RespondTooManyAttempts(c, attempt->retryAfter);
  auto pair = service.Login(*req);
  limits.throttle.EndSignIn(*attempt, outcomeOf(pair));
  if (!pair) return RespondError(c, pair.error());
  return answerPair(c, cfg, *pair);
}

// The cookie first; only without one is the body read, and a body that does not bind is
// simply no token.
std::string presentedRefreshToken(const http::Context& c) {
  if (auto cookie = c.cookie("refresh_token"); cookie && !cookie->empty()) return *cookie;
  auto body = c.bindBody();
  if (!body) return {};
  const boost::json::value* v = body->if_contains("refresh_token");
  if (!v || !v->is_string()) return {};
  return std::string(v->get_string());
}

Result<void> refresh(http::Context& c, const config::Config& cfg, auth::AuthService& service) {
  std::string token = presentedRefreshToken(c);
  if (token.empty()) return RespondError(c, ErrRefreshTokenRequired);
  auto pair = service.RefreshToken(token);
  if (!pair) {
    // A stale or revoked refresh token leaves the client signed out.
    clearAuthCookies(c, cfg);
    return RespondError(c, pair.error());
  }
  return answerPair(c, cfg, *pair);
}

Result<void> logout(http::Context& c, const config::Config& cfg, auth::AuthService& service) {
  if (auto cookie = c.cookie("refresh_token"); cookie && !cookie->empty()) {
    service.RevokeRefreshToken(*cookie);
  }
  clearAuthCookies(c, cfg);
  return RespondMessage(c, 200, "auth.auth_logged_out_successfully");
}

Result<void> me(http::Context& c) {
  if (!c.locals.user) return RespondError(c, ErrNotAuthenticated);
  boost::json::object body;
  body["user"] = model::ToJson(*c.locals.user);
  c.json(200, body);
  return {};
}

}  // namespace

SessionHandlers NewSessionHandlers(const config::Config& cfg, ServicePtr service,
                                   std::shared_ptr<AccountLimits> limits) {
  SessionHandlers h;
  h.Login = [&cfg, service, limits](http::Context& c) {
    return login(c, cfg, *service, *limits);
  };
  h.RefreshToken = [&cfg, service](http::Context& c) { return refresh(c, cfg, *service); };
  h.Logout = [&cfg, service](http::Context& c) { return logout(c, cfg, *service); };
  h.Me = [](http::Context& c) { return me(c); };
  return h;
}

}  // namespace qel::api
