#include "api/role_guard.hpp"

#include "api/response.hpp"
#include "core/client_errors.hpp"

namespace qel::api {

http::Handler RequireRole(Capability allowed, const ErrorValue& refusal) {
  return [allowed, &refusal](http::Context& c) -> Result<void> {
    if (!c.locals.user) return RespondError(c, ErrNotAuthenticated);
    if (!allowed(model::EffectiveRole(c.locals.user->Role))) return RespondError(c, refusal);
    return c.next();
  };
}

}  // namespace qel::api
