// The values the API's middleware attaches to a request for the handlers after it, kept in the
// context's application slot: the framework knows nothing of languages or accounts.
#pragma once

#include <cstdint>
#include <optional>

#include "core/client_errors.hpp"
#include "core/result.hpp"
#include "http/context.hpp"
#include "model/user_session.hpp"

namespace qel::api {

struct RequestLocals {
  std::optional<std::uint64_t> langID;     // set by the language middleware
  std::optional<model::UserSession> user;  // set by the authentication middleware
  std::optional<std::uint64_t> userID;     // the same account's id
  std::optional<std::uint64_t> sessionID;  // the session (refresh-token row) of its token
};

inline RequestLocals& Locals(http::Context& c) { return c.locals<RequestLocals>(); }
// Nothing attached yet reads as all empty.
inline const RequestLocals& Locals(const http::Context& c) {
  static const RequestLocals kNone;
  const RequestLocals* found = c.findLocals<RequestLocals>();
  return found ? *found : kNone;
}

// The signed-in account's id, which the authentication middleware set in front of the route;
// ErrInvalidBody when there is none.
inline Result<std::uint64_t> SignedInUserID(const http::Context& c) {
  const std::optional<std::uint64_t>& id = Locals(c).userID;
  if (!id) return Fail(ErrInvalidBody);
  return *id;
}

}  // namespace qel::api
