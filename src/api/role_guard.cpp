/*
 * Wraps a capability test in a handler that calls the rest of the chain only when it passes.
 */
#include "api/role_guard.hpp"

#include "api/request_locals.hpp"
#include "api/response.hpp"
#include "core/client_errors.hpp"

namespace qel::api {

http::Handler RequireRole(Capability allowed, const ErrorValue& refusal) {
  // refusal is captured by reference, so it must outlive the handler.
  return [allowed, &refusal](http::Context& c) -> Task<Result<void>> {
    if (!Locals(c).user) co_return RespondError(c, ErrNotAuthenticated);
    if (!allowed(model::EffectiveRole(Locals(c).user->Role))) co_return RespondError(c, refusal);
    co_return co_await c.next();
  };
}

}  // namespace qel::api
