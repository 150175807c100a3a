// The HTTP/1.1 server's life: listening, the accept loops, the deadline sweep, the connection
// caps and the shutdown. Connections (http/connection.hpp) are Boost.Beast sessions as C++20
// coroutines on one io_context per core (I/O only); each request's handler chain runs on an
// elastic worker pool, because handlers block.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>

#include "core/result.hpp"
#include "http/router.hpp"
#include "http/server_options.hpp"

namespace qel::http {

class HttpServer {
 public:
  explicit HttpServer(const Router& router, ServerOptions opts = {});
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds and listens on host:port, then serves until Shutdown. A name is listened on at every
  // address it resolves to, "" means every IPv4 and IPv6 interface, port 0 a free one (the same
  // on every address). Returns the listening error ("listen tcp 127.0.0.1:80: Permission denied"),
  // or nothing once shut down. When one of the server's own loops fails (accepting, the deadline
  // sweep), the fault is logged, accepting stops and this returns with it; connections already
  // open are served until Shutdown.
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
