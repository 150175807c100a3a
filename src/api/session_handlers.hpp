// The session endpoints under /api/v1/public/auth: sign-in, refresh, sign-out, current user.
#pragma once

#include <memory>

#include "api/throttle.hpp"
#include "auth/auth_service.hpp"
#include "config/config.hpp"
#include "http/context.hpp"

namespace qel::api {

class SessionHandlers {
 public:
  SessionHandlers(const config::Config& cfg, std::shared_ptr<auth::AuthService> service,
                  std::shared_ptr<AccountLimits> limits);

  Result<void> Login(http::Context& c) const;
  Result<void> RefreshToken(http::Context& c) const;
  Result<void> Logout(http::Context& c) const;
  Result<void> Me(http::Context& c) const;  // behind the authentication middleware

 private:
  const config::Config& cfg_;
  std::shared_ptr<auth::AuthService> service_;
  std::shared_ptr<AccountLimits> limits_;
};

std::shared_ptr<const SessionHandlers> NewSessionHandlers(
    const config::Config& cfg, std::shared_ptr<auth::AuthService> service,
    std::shared_ptr<AccountLimits> limits);

}  // namespace qel::api
