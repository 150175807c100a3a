// Server: the application's middleware chain, route table and life from listening to shutdown.
#pragma once

#include <memory>

#include "api/services.hpp"
#include "core/result.hpp"
#include "http/router.hpp"

namespace qel::api {

class Server {
 public:
  static std::unique_ptr<Server> New(const Services& services);
  ~Server();

  http::Router& App() { return router_; }
  const config::Config& Cfg() const { return services_.cfg; }

  // Installs the middleware chain and every route, in route-table order.
  Result<void> Setup();
  // Listens on SERVER_HOST:SERVER_PORT, waits for SIGINT/SIGTERM, drains for up to 10 s.
  Result<void> Run();

 private:
  explicit Server(const Services& services);
  Services services_;
  http::Router router_;
};

// The system's error handler: the status of an unwrapped HTTP error or 500, {"error": text}.
void customErrorHandler(http::Context& c, const Error& err);

// The CORS layer: three headers on every answer; OPTIONS is answered 200 "OK" at once.
http::Handler CORSMiddleware();

}  // namespace qel::api
