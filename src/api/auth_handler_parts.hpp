// What the session and the account handlers share: the parts they hold, and the reading of a
// request record from the body.
#pragma once

#include <boost/json/object.hpp>
#include <memory>

#include "api/throttle.hpp"
#include "auth/auth_service.hpp"
#include "config/config.hpp"
#include "core/client_errors.hpp"
#include "http/context.hpp"

namespace qel::api {

struct AuthHandlerParts {
  const config::Config& cfg;
  std::shared_ptr<auth::AuthService> service;
  std::shared_ptr<AccountLimits> limits;
};

// Stores the user agent and client address of the request with the session just issued or
// refreshed, for the list of signed-in devices.
Task<void> NoteSessionClient(const http::Context& c, const AuthHandlerParts& parts,
                             const auth::TokenPair& pair);

// The sign-in's answer: both cookies and the token response.
Result<void> AnswerPair(http::Context& c, const config::Config& cfg, const auth::TokenPair& pair);
// A right password of an account with a second factor: the token to go on with, no cookie.
Result<void> AnswerMfaRequired(http::Context& c, std::string_view mfaToken);

// The body bound and read into a request record; ErrInvalidBody when either step fails.
template <class T>
Result<T> BindRequest(const http::Context& c, Result<T> (*read)(const boost::json::object&)) {
  auto body = c.bindBody();
  if (!body) return Fail(ErrInvalidBody);
  auto req = read(*body);
  if (!req) return Fail(ErrInvalidBody);
  return std::move(*req);
}

}  // namespace qel::api
