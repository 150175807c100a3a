#include "api/session_handlers.hpp"

#include <boost/json/object.hpp>
#include <string>

#include "api/auth_cookies.hpp"
#include "api/request_locals.hpp"
#include "api/response.hpp"
#include "core/client_errors.hpp"
#include "model/requests.hpp"

namespace qel::api {
namespace {

}  // namespace

Result<void> AnswerPair(http::Context& c, const config::Config& cfg, const auth::TokenPair& pair) {
  setAuthCookies(c, cfg, pair.response.AccessToken, pair.refreshToken);
  c.json(200, model::ToJson(pair.response));
  return {};
}

namespace {

// A busy lane is, like a broken database, no guess of the client's: the attempt does not count.
auth::SignInOutcome outcomeOf(const Result<auth::TokenPair>& pair) {
  if (pair) return auth::SignInOutcome::Succeeded;
  if (pair.error().is(ErrServerBusy)) return auth::SignInOutcome::Broken;
  return FindClientError(pair.error()) ? auth::SignInOutcome::Refused : auth::SignInOutcome::Broken;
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

}  // namespace

Task<void> NoteSessionClient(const http::Context& c, const AuthHandlerParts& parts,
                             const auth::TokenPair& pair) {
  co_await parts.service->NoteSessionClient(pair.sessionID, std::string(c.header("User-Agent")),
                                            parts.limits->clientAddress(c));
}

Task<Result<void>> SessionHandlers::Login(http::Context& c) const {
  QEL_CO_TRY(auto req, BindRequest(c, model::BindLoginRequest));
  if (req.Email.empty() || req.Password.empty()) co_return Fail(ErrEmailPasswordRequired);
  AccountLimits& limits = *parts_.limits;
  auto deviceOf = [&](std::uint64_t accountID) { return limits.knownDevice(c, accountID); };
  // Over a limit the answer comes before any password is compared.
  QEL_CO_TRY(auth::SignInGate gate,
             co_await limits.throttle.CheckSignIn(req.Email, limits.clientAddress(c), deviceOf));
  if (gate.refused) co_return TooManyAttempts(c, gate.retryAfter);
  auto pair = co_await parts_.service->Login(req);
  // A right password waiting for its code neither counts nor clears the account's failures:
  // only the code's step decides (totp_routes.cpp).
  if (pair && !pair->mfaToken.empty()) {
    co_await limits.throttle.FinishSignIn(gate, auth::SignInOutcome::Broken);
    co_return AnswerMfaRequired(c, pair->mfaToken);
  }
  co_await limits.throttle.FinishSignIn(gate, outcomeOf(pair));
  if (!pair) co_return Fail(pair.error());
  co_await NoteSessionClient(c, parts_, *pair);
  if (gate.accountID) limits.rememberDevice(c, parts_.cfg, *gate.accountID);
  co_return AnswerPair(c, parts_.cfg, *pair);
}

Task<Result<void>> SessionHandlers::RefreshToken(http::Context& c) const {
  std::string token = presentedRefreshToken(c);
  if (token.empty()) co_return Fail(ErrRefreshTokenRequired);
  auto pair = co_await parts_.service->RefreshToken(token);
  if (!pair) {
    // A stale or revoked refresh token leaves the client signed out. A failure of the server's
    // own (the database away: 500) says nothing about the token, which still works once the
    // server is back, so the cookies stay.
    if (GetErrorStatus(pair.error()) < 500) clearAuthCookies(c, parts_.cfg);
    co_return Fail(pair.error());
  }
  co_await NoteSessionClient(c, parts_, *pair);
  co_return AnswerPair(c, parts_.cfg, *pair);
}

Task<Result<void>> SessionHandlers::Logout(http::Context& c) const {
  if (auto cookie = c.cookie("refresh_token"); cookie && !cookie->empty()) {
    co_await parts_.service->RevokeRefreshToken(*cookie);
  }
  clearAuthCookies(c, parts_.cfg);
  co_return RespondMessage(c, 200, "auth.auth_logged_out_successfully");
}

Task<Result<void>> SessionHandlers::Me(http::Context& c) const {
  const RequestLocals& locals = Locals(c);
  if (!locals.user) co_return Fail(ErrNotAuthenticated);
  boost::json::object body;
  body["user"] = model::ToJson(*locals.user);
  // The page's banner: a policy requires this account to enrol a second factor first.
  QEL_CO_TRY(bool mustEnrol,
             co_await parts_.service->MustEnrolTotp(locals.user->UserID, locals.user->Role));
  body["totp_enrolment_required"] = mustEnrol;
  c.json(200, body);
  co_return Result<void>{};
}

std::shared_ptr<const SessionHandlers> NewSessionHandlers(
    const config::Config& cfg, std::shared_ptr<auth::AuthService> service,
    std::shared_ptr<AccountLimits> limits) {
  return std::make_shared<const SessionHandlers>(
      AuthHandlerParts{cfg, std::move(service), std::move(limits)});
}

}  // namespace qel::api
