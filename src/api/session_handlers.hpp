// The session endpoints under /api/v1/public/auth: sign-in, refresh, sign-out, current user.
#pragma once

#include <memory>

#include "api/auth_handler_parts.hpp"
#include "http/context.hpp"

namespace qel::api {

class SessionHandlers {
 public:
  explicit SessionHandlers(AuthHandlerParts parts) : parts_(std::move(parts)) {}

  Task<Result<void>> Login(http::Context& c) const;
  // The second step of a sign-in whose account has a second factor (totp_routes.cpp).
  Task<Result<void>> LoginTotp(http::Context& c) const;
  Task<Result<void>> RefreshToken(http::Context& c) const;
  Task<Result<void>> Logout(http::Context& c) const;
  Task<Result<void>> Me(http::Context& c) const;  // behind the authentication middleware

 private:
  AuthHandlerParts parts_;
};

std::shared_ptr<const SessionHandlers> NewSessionHandlers(
    const config::Config& cfg, std::shared_ptr<auth::AuthService> service,
    std::shared_ptr<AccountLimits> limits);

}  // namespace qel::api
