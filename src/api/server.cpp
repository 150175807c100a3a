#include "api/server.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <boost/json/object.hpp>

#include <cerrno>
#include <chrono>
#include <thread>

#include "api/routes.hpp"
#include "core/log.hpp"
#include "core/json_log.hpp"
#include "http/access_log.hpp"
#include "http/compression.hpp"
#include "http/json_access_log.hpp"
#include "http/recover.hpp"
#include "http/request_metrics.hpp"
#include "http/server.hpp"
#include "http/stdout_batcher.hpp"

namespace qel::api {
namespace {

constexpr auto kShutdownDeadline = std::chrono::seconds(10);

// SIGINT/SIGTERM land in a pipe the main thread reads: a queue of one notification that works
// whichever thread the kernel picks for the signal.
int gSignalPipe[2] = {-1, -1};

void onSignal(int) {
  int saved = errno;
  char byte = 1;
  [[maybe_unused]] ssize_t n = ::write(gSignalPipe[1], &byte, 1);
  errno = saved;
}

bool watchSignals() {
  if (gSignalPipe[0] < 0 && ::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  // The read end blocks; only the handler's write end must never block.
  int flags = ::fcntl(gSignalPipe[0], F_GETFL);
  ::fcntl(gSignalPipe[0], F_SETFL, flags & ~O_NONBLOCK);
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  return ::sigaction(SIGINT, &sa, nullptr) == 0 && ::sigaction(SIGTERM, &sa, nullptr) == 0;
}

void waitForSignal() {
  char byte;
  while (::read(gSignalPipe[0], &byte, 1) < 0 && errno == EINTR) {
  }
}

// A cap or budget below 1 would refuse everything: the built-in default stands instead.
size_t positiveSetting(std::string_view key, std::int64_t value, size_t fallback) {
  if (value >= 1) return static_cast<size_t>(value);
  log::Warn("setting must be at least 1, using the default",
            {{"key", key}, {"value", std::to_string(value)}, {"default", std::to_string(fallback)}});
  return fallback;
}

http::ServerOptions serverOptions(const config::ServerConfig& sc) {
  http::ServerOptions opts;
  opts.maxConnections =
      positiveSetting("SERVER_MAX_CONNECTIONS", sc.MaxConnections, opts.maxConnections);
  opts.maxConnectionsPerClient = positiveSetting(
      "SERVER_MAX_CONNECTIONS_PER_CLIENT", sc.MaxConnectionsPerClient, opts.maxConnectionsPerClient);
  opts.bodyBudget = positiveSetting("SERVER_BODY_BUDGET", sc.BodyBudget, opts.bodyBudget);
  return opts;
}

}  // namespace

std::unique_ptr<Server> Server::New(const Services& services) {
  return std::unique_ptr<Server>(new Server(services));
}

Server::Server(const Services& services) : services_(services) {
  router_.setErrorHandler(customErrorHandler);
}

Server::~Server() = default;

void customErrorHandler(http::Context& c, const Error& err) {
  int status = err.http_status() != 0 ? err.http_status() : 500;
  c.json(status, boost::json::object{{"error", err.text()}});
}

Result<void> Server::Setup() {
  http::Router& app = router_;
  app.use(http::Recover());
  if (services_.cfg.Server.MetricsPort > 0) app.use(http::RequestMetrics());
  app.use(log::JsonEnabled() ? http::JsonAccessLogger() : http::AccessLogger());
  if (services_.cfg.Server.Compression) app.use(http::CompressJson());
  app.use(CORSMiddleware());
  app.use(LanguageMiddleware(services_));

  InitHealth(app, services_);
  Favicon(app, services_);
  InitSwagger(app, services_);

  http::Group api = app.group("/api/v1");
  http::Group publicApi = api.group("/public");
  http::Group restricted = api.group("/restricted");
  restricted.use(NewAuthMiddleware(services_));

  InitLanguage(api, services_);
  InitSettings(api, services_);

  http::Group auth = publicApi.group("/auth");
  AuthHandlerRoutes(auth, services_);

  http::Group productDescription = restricted.group("/product-description");
  ProductDescriptionHandlerRoutes(productDescription, services_);

  http::Group admin = restricted.group("/admin");
  AdminRoutes(admin, services_);

  InitBo(app, services_);
  return {};
}

Result<void> Server::Run() {
  const config::ServerConfig& sc = services_.cfg.Server;
  const std::string address = sc.Host + ":" + std::to_string(sc.Port);
  log::Printf("Starting server on {}", address);
  log::Printf("Swagger UI available at http://{}/swagger/index.html", address);
  log::Printf("OpenAPI JSON available at http://{}/openapi.json", address);

  if (!watchSignals()) log::Fatal("cannot watch SIGINT and SIGTERM");

  http::HttpServer server(router_, serverOptions(sc));
  std::thread listener([&] {
    auto r = server.ListenAndServe(sc.Host, sc.Port);
    if (!r) log::Printf("Server stopped: {}", r.error().text());
  });

  waitForSignal();
  log::Print("Shutting down server...");
  auto r = server.Shutdown(kShutdownDeadline);
  // Work still in a lane answers into the server's event loops: it ends before they go.
  services_.lanes.stop();
  if (!r) {
    http::FlushStdoutLines();  // the fatal exit skips the normal flush at exit
    log::Fatal("Shutdown error: " + r.error().text());
  }
  listener.join();
  http::FlushStdoutLines();
  log::Print("Server exited cleanly");
  return {};
}

}  // namespace qel::api
