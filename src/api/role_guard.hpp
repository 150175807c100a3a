// The role guard: lets a request through only when the account the authentication middleware
// loaded for this request has the capability; otherwise 403 with the given translated error.
#pragma once

#include "core/error.hpp"
#include "http/router.hpp"
#include "model/role.hpp"

namespace qel::api {

using Capability = bool (*)(model::Role);

// Reads Locals(c).user (set from the account row on every request, never from the token), so
// a demotion takes effect on the next request. No signed-in account is a 401.
http::Handler RequireRole(Capability allowed, const ErrorValue& refusal);

}  // namespace qel::api
