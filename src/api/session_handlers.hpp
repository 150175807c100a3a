// The session endpoints under /api/v1/public/auth: sign-in, refresh, sign-out, current user.
#pragma once

#include <memory>

#include "api/throttle.hpp"
#include "auth/auth_service.hpp"
#include "config/config.hpp"
#include "http/router.hpp"

namespace qel::api {

struct SessionHandlers {
  http::Handler Login;
  http::Handler RefreshToken;
  http::Handler Logout;
  http::Handler Me;  // behind the authentication middleware
};

SessionHandlers NewSessionHandlers(const config::Config& cfg,
                                   std::shared_ptr<auth::AuthService> service,
                                   std::shared_ptr<AccountLimits> limits);

}  // namespace qel::api
