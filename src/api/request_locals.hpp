// The values the API's middleware attaches to a request for the handlers after it, kept in the
// context's application slot: the framework knows nothing of languages or accounts.
#pragma once

#include <cstdint>
#include <optional>

#include "http/context.hpp"
#include "model/user_session.hpp"

namespace qel::api {

struct RequestLocals {
  std::optional<std::uint64_t> langID;     // set by the language middleware
  std::optional<model::UserSession> user;  // set by the authentication middleware
  std::optional<std::uint64_t> userID;     // the same account's id
};

inline RequestLocals& Locals(http::Context& c) { return c.locals<RequestLocals>(); }
// Nothing attached yet reads as all empty.
inline const RequestLocals& Locals(const http::Context& c) {
  static const RequestLocals kNone;
  const RequestLocals* found = c.findLocals<RequestLocals>();
  return found ? *found : kNone;
}

}  // namespace qel::api
