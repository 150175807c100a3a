// The server's limits and sizes, shared by the server's life and its connections.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "http/client_address.hpp"

namespace qel::http {

// The debug check that no I/O thread blocks (http/stall_watchdog.hpp).
struct StallWatch {
  std::chrono::milliseconds threshold{0};  // a heartbeat later than this is a stall; 0: off
  bool abortOnStall = false;               // a stall ends the process
};

// Debug builds watch with 20 ms; QEL_IO_STALL_MS sets the threshold in any build (0: off);
// QEL_IO_STALL_ABORT=1 makes a stall abort.
StallWatch StallWatchFromEnvironment();

struct ServerOptions {
  size_t ioThreads = 0;  // 0: one per core
  size_t bodyLimit = 4 * 1024 * 1024;  // larger bodies: 413
  size_t headerLimit = 16 * 1024;      // larger request heads: 431
  // A request head (and the wait for it on a kept-alive connection) must arrive within this.
  std::chrono::milliseconds headerTimeout = std::chrono::seconds(30);
  std::chrono::milliseconds bodyTimeout = std::chrono::seconds(60);
  std::chrono::milliseconds writeTimeout = std::chrono::seconds(60);
  // A connection over the per-client cap is closed as soon as it is accepted; at the total cap,
  // the connection idle the longest is closed to make room (refused only when none is idle).
  size_t maxConnections = 10000;
  size_t maxConnectionsPerClient = 256;  // per peer address (an IPv6 peer: its /64)
  // Above this share of maxConnections, a request head must arrive within loadedHeaderTimeout.
  static constexpr size_t kLoadedPercent = 80;
  std::chrono::milliseconds loadedHeaderTimeout = std::chrono::seconds(10);
  // Request bodies held in memory at once, all connections together, and by one client: a
  // request whose arrived body would go over either gets 503 with Retry-After.
  size_t bodyBudget = 256 * 1024 * 1024;
  size_t bodyBudgetPerClient = 0;  // 0: bodyBudget / 16
  // A body slower than this, averaged over the window, after its first window: 408 (0: off).
  size_t minBodyRate = 8 * 1024;  // bytes per second
  std::chrono::milliseconds bodyRateWindow = std::chrono::seconds(10);
  // Peers whose X-Forwarded-For names the client that the per-client body share counts.
  TrustedProxies trustedProxies;
  // Called on the accept loop with each accepted client's address before it is served. An
  // exception it throws ends the loop as any fault there would (tests make the loop fail so).
  std::function<void(std::string_view client)> onAccept;
  StallWatch stallWatch = StallWatchFromEnvironment();
};

}  // namespace qel::http
