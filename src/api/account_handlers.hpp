// The account endpoints under /api/v1/public/auth (registration, verification, password reset,
// Google sign-in). AuthHandlerRoutes registers them in route-table order.
#pragma once

#include <memory>

#include "api/services.hpp"
#include "api/throttle.hpp"
#include "http/context.hpp"

namespace qel::auth {
class AuthService;
}

namespace qel::api {

class AccountHandlers {
 public:
  AccountHandlers(const config::Config& cfg, std::shared_ptr<auth::AuthService> service,
                  std::shared_ptr<AccountLimits> limits);

  Result<void> Register(http::Context& c) const;
  Result<void> CompleteRegistration(http::Context& c) const;
  Result<void> ForgotPassword(http::Context& c) const;
  Result<void> ResetPassword(http::Context& c) const;
  Result<void> GoogleLogin(http::Context& c) const;
  Result<void> GoogleCallback(http::Context& c) const;

 private:
  const config::Config& cfg_;
  std::shared_ptr<auth::AuthService> service_;
  std::shared_ptr<AccountLimits> limits_;
};

std::shared_ptr<const AccountHandlers> NewAccountHandlers(
    const Services& s, std::shared_ptr<auth::AuthService> service,
    std::shared_ptr<AccountLimits> limits);

}  // namespace qel::api
