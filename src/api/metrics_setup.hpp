// The metrics of the whole application: the gauges only main's components can read (pool,
// translation store), and the separate listener when METRICS_PORT asks for one.
#pragma once

#include <memory>

#include "api/services.hpp"
#include "core/result.hpp"
#include "http/metrics_listener.hpp"

namespace qel::api {

// Registers the gauges and starts the listener on METRICS_HOST:METRICS_PORT; nullptr (and no
// gauges) when METRICS_PORT is 0.
Result<std::unique_ptr<http::MetricsListener>> StartMetrics(const Services& services);

}  // namespace qel::api
