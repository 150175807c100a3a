#include "api/role_guard.hpp"

#include "api/request_locals.hpp"
#include "api/response.hpp"
#include "core/client_errors.hpp"

namespace qel::api {

http::Handler RequireRole(Capability allowed, const ErrorValue& refusal) {
  return [allowed, &refusal](http::Context& c) -> Result<void> {
    if (!Locals(c).user) return RespondError(c, ErrNotAuthenticated);
    if (!allowed(model::EffectiveRole(Locals(c).user->Role))) return RespondError(c, refusal);
    return c.next();
  };
}

}  // namespace qel::api
