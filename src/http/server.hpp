// The HTTP/1.1 server: Boost.Beast sessions as C++20 coroutines on one io_context per core
// (I/O only); each request's handler chain runs on an elastic worker pool, because handlers
// block.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "http/router.hpp"

namespace qel::http {

struct ServerOptions {
  size_t ioThreads = 0;  // 0: one per core
  size_t minWorkers = 0;  // 0: as many as I/O threads
  size_t maxWorkers = 1024;
  size_t bodyLimit = 4 * 1024 * 1024;  // larger bodies: 413
  size_t headerLimit = 16 * 1024;      // larger request heads: 431
  // A request head (and the wait for it on a kept-alive connection) must arrive within this.
  std::chrono::milliseconds headerTimeout = std::chrono::seconds(30);
  std::chrono::milliseconds bodyTimeout = std::chrono::seconds(60);
  std::chrono::milliseconds writeTimeout = std::chrono::seconds(60);
  // Connections over either cap are closed as soon as they are accepted.
  size_t maxConnections = 10000;
  size_t maxConnectionsPerClient = 256;  // per peer address
  // Request bodies held in memory at once, all connections together: a request whose body would
  // go over it gets 503 with Retry-After.
  size_t bodyBudget = 256 * 1024 * 1024;
  // Methods whose chains never block (the application answers them in its first layers):
  // they run on the I/O thread and skip the hop to a worker.
  std::vector<std::string> inlineMethods;
};

class HttpServer {
 public:
  explicit HttpServer(const Router& router, ServerOptions opts = {});
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds and listens on host:port, then serves until Shutdown. A name is listened on at every
  // address it resolves to, "" means every IPv4 and IPv6 interface, port 0 a free one (the same
  // on every address). Returns the listening error ("listen tcp 127.0.0.1:80: Permission denied"),
  // or nothing once shut down.
  Result<void> ListenAndServe(std::string_view host, std::int64_t port);
  // Stops accepting, closes idle connections, lets requests in flight finish and waits for
  // them up to `timeout` ("context deadline exceeded" when it passes).
  Result<void> Shutdown(std::chrono::milliseconds timeout);
  // The bound port once listening, else 0.
  int port() const { return port_.load(); }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::atomic<int> port_{0};
};

}  // namespace qel::http
