// The layer that counts every request in the process's metrics by the pattern of the route
// that answered (never the raw path), its method and status, with its latency.
#pragma once

#include "http/router.hpp"

namespace qel::http {

// Installed in front of the access log: like it, it has an error from the layers below
// answered first, so the counted status is the one sent.
Handler RequestMetrics();

}  // namespace qel::http
