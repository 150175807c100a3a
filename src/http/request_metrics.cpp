#include "http/request_metrics.hpp"

#include <chrono>

#include "core/metrics.hpp"

namespace qel::http {

Handler RequestMetrics() {
  return [](Context& c) -> Result<void> {
    auto start = std::chrono::steady_clock::now();
    Result<void> r = c.next();
    if (!r) c.handleError(r.error());
    metrics::Metrics().CountRequest(c.routePattern(), c.method(), c.status(),
                                    std::chrono::steady_clock::now() - start);
    return {};
  };
}

}  // namespace qel::http
