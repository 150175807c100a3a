// The authentication middleware: admits a request only with a valid access token of an
// existing, active account, and leaves that account's session in the request locals.
#pragma once

#include <memory>

#include "auth/auth_service.hpp"
#include "http/router.hpp"

namespace qel::api {

// The account is looked up awaiting the database on the request's own I/O thread.
http::Handler AuthMiddleware(std::shared_ptr<auth::AuthService> service);

}  // namespace qel::api
