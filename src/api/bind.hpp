// The one error boundary of the API: a handler method becomes a route handler, and every
// failure it returns is answered here through the error table (status, translated message).
#pragma once

#include <memory>
#include <utility>

#include "api/response.hpp"
#include "http/router.hpp"

namespace qel::api {

// A handler that needs a status of its own (an envelope, a 429 with Retry-After) sets it and
// returns success; everything else just returns the failure.
template <class H>
http::Handler Bind(std::shared_ptr<const H> handler,
                   Task<Result<void>> (H::*method)(http::Context&) const) {
  return [handler = std::move(handler), method](http::Context& c) -> Task<Result<void>> {
    Result<void> done = co_await ((*handler).*method)(c);
    if (!done) co_return RespondError(c, done.error());
    co_return Result<void>{};
  };
}

}  // namespace qel::api
