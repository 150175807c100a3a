/*
 * Wires the sign-in and account endpoints to their handlers and builds the token guard used for
 * signed-in requests. The session and the account handlers get the same service and the same
 * limits object, while each guard is built with a service of its own. The order of registration
 * matters: the open routes come first, then the guard, then the one route that needs a signed-in
 * account.
 */
#include <memory>
#include <utility>

#include "api/account_handlers.hpp"
#include "api/auth_middleware.hpp"
#include "api/bind.hpp"
#include "api/routes.hpp"
#include "api/session_handlers.hpp"
#include "auth/auth_service.hpp"

namespace qel::api {
namespace {

auth::AuthLanes authLanes(const Services& s) {
  return auth::AuthLanes{s.lanes.bcrypt, s.lanes.mail, s.lanes.outgoing};
}

}  // namespace

http::Handler NewAuthMiddleware(const Services& s) {
  return AuthMiddleware(auth::NewAuthService(s.cfg, s.db, s.langs, authLanes(s)));
}

// A new endpoint that must work without a token belongs above the guard, one that needs the
// account in the request locals below it.
void AuthHandlerRoutes(http::Group& auth, const Services& s) {
  auto service = auth::NewAuthService(s.cfg, s.db, s.langs, authLanes(s));
  auto limits = std::make_shared<AccountLimits>(s);
  auto session = NewSessionHandlers(s.cfg, service, limits);
  auto accounts = NewAccountHandlers(s, service, limits);

  auth.post("/login", Bind(session, &SessionHandlers::Login));
  auth.post("/login/totp", Bind(session, &SessionHandlers::LoginTotp));
  auth.post("/register", Bind(accounts, &AccountHandlers::Register));
  auth.post("/complete-registration", Bind(accounts, &AccountHandlers::CompleteRegistration));
  auth.post("/forgot-password", Bind(accounts, &AccountHandlers::ForgotPassword));
  auth.post("/reset-password", Bind(accounts, &AccountHandlers::ResetPassword));
  auth.post("/logout", Bind(session, &SessionHandlers::Logout));
  auth.post("/refresh", Bind(session, &SessionHandlers::RefreshToken));
  auth.get("/google", Bind(accounts, &AccountHandlers::GoogleLogin));
  auth.get("/google/callback", Bind(accounts, &AccountHandlers::GoogleCallback));

  // Everything under the prefix that the routes above did not answer meets this guard.
  auth.use(NewAuthMiddleware(s));
  auth.get("/me", Bind(session, &SessionHandlers::Me));
}

}  // namespace qel::api
