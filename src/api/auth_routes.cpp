#include <memory>
#include <utility>

#include "api/account_handlers.hpp"
#include "api/auth_middleware.hpp"
#include "api/routes.hpp"
#include "api/session_handlers.hpp"
#include "auth/auth_service.hpp"

namespace qel::api {
namespace {

void postIf(http::Group& g, std::string path, const http::Handler& h) {
  if (h) g.post(std::move(path), h);
}
void getIf(http::Group& g, std::string path, const http::Handler& h) {
  if (h) g.get(std::move(path), h);
}

}  // namespace

http::Handler NewAuthMiddleware(const Services& s) {
  return AuthMiddleware(auth::NewAuthService(s.cfg, s.db, s.langs));
}

void AuthHandlerRoutes(http::Group& auth, const Services& s) {
  auto service = auth::NewAuthService(s.cfg, s.db, s.langs);
  auto limits = std::make_shared<AccountLimits>(s);
  SessionHandlers session = NewSessionHandlers(s.cfg, service, limits);
  AccountHandlers accounts = NewAccountHandlers(s, service, limits);

  auth.post("/login", session.Login);
  postIf(auth, "/register", accounts.Register);
  postIf(auth, "/complete-registration", accounts.CompleteRegistration);
  postIf(auth, "/forgot-password", accounts.ForgotPassword);
  postIf(auth, "/reset-password", accounts.ResetPassword);
  auth.post("/logout", session.Logout);
  auth.post("/refresh", session.RefreshToken);
  getIf(auth, "/google", accounts.GoogleLogin);
  getIf(auth, "/google/callback", accounts.GoogleCallback);

  // Everything under the prefix that the routes above did not answer meets this guard.
  auth.use(NewAuthMiddleware(s));
  auth.get("/me", session.Me);
}

}  // namespace qel::api
