// The account endpoints under /api/v1/public/auth (registration, verification, password reset,
// Google sign-in). AuthHandlerRoutes registers them in route-table order.
#pragma once

#include <memory>

#include "api/auth_handler_parts.hpp"
#include "api/services.hpp"
#include "http/context.hpp"

namespace qel::api {

class AccountHandlers {
 public:
  explicit AccountHandlers(AuthHandlerParts parts) : parts_(std::move(parts)) {}

  Task<Result<void>> Register(http::Context& c) const;
  Task<Result<void>> CompleteRegistration(http::Context& c) const;
  Task<Result<void>> ForgotPassword(http::Context& c) const;
  Task<Result<void>> ResetPassword(http::Context& c) const;
  Task<Result<void>> GoogleLogin(http::Context& c) const;
  Task<Result<void>> GoogleCallback(http::Context& c) const;

 private:
  AuthHandlerParts parts_;
};

std::shared_ptr<const AccountHandlers> NewAccountHandlers(
    const Services& s, std::shared_ptr<auth::AuthService> service,
    std::shared_ptr<AccountLimits> limits);

}  // namespace qel::api
