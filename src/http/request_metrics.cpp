/*
 * Times the rest of the chain and counts the request after any error is answered; returning
 * success then keeps outer layers from seeing that error again.
 */
#include "http/request_metrics.hpp"

#include <chrono>

#include "core/metrics.hpp"

namespace qel::http {

Handler RequestMetrics() {
  return [](Context& c) -> Task<Result<void>> {
    auto start = std::chrono::steady_clock::now();
    Result<void> r = co_await c.next();
    if (!r) c.handleError(r.error());
    metrics::Metrics().CountRequest(c.routePattern(), c.method(), c.status(),
                                    std::chrono::steady_clock::now() - start);
    co_return Result<void>{};
  };
}

}  // namespace qel::http
