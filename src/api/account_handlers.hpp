// The account endpoints under /api/v1/public/auth (registration, verification, password reset,
// Google sign-in). AuthHandlerRoutes registers them in route-table order.
#pragma once

#include <memory>

#include "api/services.hpp"
#include "api/throttle.hpp"
#include "http/router.hpp"

namespace qel::auth {
class AuthService;
}

namespace qel::api {

struct AccountHandlers {
  http::Handler Register;
  http::Handler CompleteRegistration;
  http::Handler ForgotPassword;
  http::Handler ResetPassword;
  http::Handler GoogleLogin;
  http::Handler GoogleCallback;
};

AccountHandlers NewAccountHandlers(const Services& s, std::shared_ptr<auth::AuthService> service,
                                   std::shared_ptr<AccountLimits> limits);

}  // namespace qel::api
