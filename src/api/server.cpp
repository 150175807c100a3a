#include "api/server.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <boost/json/object.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "api/catalogue_routes.hpp"
#include "api/cross_site_guard.hpp"
#include "api/routes.hpp"
#include "api/security_headers.hpp"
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

// Restricted to write(), which is async-signal-safe. errno is put back because the handler may
// interrupt code that has yet to read it. A failed write on a full pipe can be ignored, as the
// bytes already queued will wake the reader.
void onSignal(int) {
  int saved = errno;
  char byte = 1;
  [[maybe_unused]] ssize_t n = ::write(gSignalPipe[1], &byte, 1);
  errno = saved;
}

bool watchSignals() {
  // A descriptor that is already open is kept, so a repeated call reuses the same pipe.
  if (gSignalPipe[0] < 0 && ::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  // The read end blocks; only the handler's write end must never block.
  int flags = ::fcntl(gSignalPipe[0], F_GETFL);
  ::fcntl(gSignalPipe[0], F_SETFL, flags & ~O_NONBLOCK);
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  // SA_RESTART lets restartable system calls interrupted by the signal resume instead of failing
  // with EINTR.
  sa.sa_flags = SA_RESTART;
  return ::sigaction(SIGINT, &sa, nullptr) == 0 && ::sigaction(SIGTERM, &sa, nullptr) == 0;
}

void waitForSignal() {
  char byte;
  // A signal that came before this call has left its byte in the pipe, so the read returns at
  // once.
  while (::read(gSignalPipe[0], &byte, 1) < 0 && errno == EINTR) {
  }
}

// A cap or budget below 1 would refuse everything: the built-in default stands instead.
size_t positiveSetting(std::string_view key, std::int64_t value, size_t fallback) {
  // The check precedes the cast because a negative value would turn into a huge size_t and lift
  // the limit.
  if (value >= 1) return static_cast<size_t>(value);
  log::Warn("setting must be at least 1, using the default",
            {{"key", key}, {"value", std::to_string(value)}, {"default", std::to_string(fallback)}});
  return fallback;
}

// A setting where 0 has a meaning of its own; below 0, the built-in default stands.
size_t nonNegativeSetting(std::string_view key, std::int64_t value, size_t fallback) {
  if (value >= 0) return static_cast<size_t>(value);
  log::Warn(
      "setting must not be negative, using the default",
      {{"key", key}, {"value", std::to_string(value)}, {"default", std::to_string(fallback)}});
  return fallback;
}

// Descriptors kept for everything but client connections: the database pool, the lanes'
// outgoing calls and mail, files, logs, the metrics listener.
constexpr size_t kDescriptorReserve = 256;

// The connection cap must sit below the descriptor limit: above it, accepting fails before the
// cap is met, and nothing makes room for a newcomer. The soft limit goes up to the hard one
// first; a cap that still does not fit is lowered, with a warning.
size_t fitToDescriptorLimit(size_t maxConnections, const config::DatabaseConfig& db) {
  rlimit r{};
  if (::getrlimit(RLIMIT_NOFILE, &r) != 0) return maxConnections;
  if (r.rlim_cur < r.rlim_max) {
    rlimit raised{r.rlim_max, r.rlim_max};
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) r = raised;
  }
  if (r.rlim_cur == RLIM_INFINITY) return maxConnections;
  size_t pool = static_cast<size_t>(std::max<std::int64_t>(0, db.MaxOpenConns));
  size_t reserve = kDescriptorReserve + pool;
  size_t limit = static_cast<size_t>(r.rlim_cur);
  size_t fits = limit > reserve ? limit - reserve : 1;
  if (maxConnections <= fits) return maxConnections;
  log::Warn("SERVER_MAX_CONNECTIONS is above what the descriptor limit allows, using less",
            {{"value", std::to_string(maxConnections)},
             {"descriptor_limit", std::to_string(limit)},
             {"using", std::to_string(fits)}});
  return fits;
}

http::ServerOptions serverOptions(const config::Config& cfg) {
  const config::ServerConfig& sc = cfg.Server;
  http::ServerOptions opts;
  opts.maxConnections =
      positiveSetting("SERVER_MAX_CONNECTIONS", sc.MaxConnections, opts.maxConnections);
  opts.maxConnections = fitToDescriptorLimit(opts.maxConnections, cfg.Database);
  opts.maxConnectionsPerClient = positiveSetting(
      "SERVER_MAX_CONNECTIONS_PER_CLIENT", sc.MaxConnectionsPerClient, opts.maxConnectionsPerClient);
  opts.bodyBudget = positiveSetting("SERVER_BODY_BUDGET", sc.BodyBudget, opts.bodyBudget);
  opts.bodyBudgetPerClient = nonNegativeSetting("SERVER_BODY_BUDGET_PER_CLIENT",
                                                sc.BodyBudgetPerClient, opts.bodyBudgetPerClient);
  opts.minBodyRate = nonNegativeSetting("SERVER_MIN_BODY_RATE", sc.MinBodyRate, opts.minBodyRate);
  // The throttles log the entries that do not parse; a body's share counts the same client.
  opts.trustedProxies = http::TrustedProxies::Parse(cfg.Throttle.TrustedProxies);
  return opts;
}

}  // namespace

std::unique_ptr<Server> Server::New(const Services& services) {
  // The constructor is private, so std::make_unique could not call it.
  return std::unique_ptr<Server>(new Server(services));
}

Server::Server(const Services& services) : services_(services) {
  router_.setErrorHandler(customErrorHandler);
}

Server::~Server() = default;

void customErrorHandler(http::Context& c, const Error& err) {
  // A status of 0 stands for an error without an HTTP status and is answered as 500.
  int status = err.http_status() != 0 ? err.http_status() : 500;
  c.json(status, boost::json::object{{"error", err.text()}});
}

Result<void> Server::Setup() {
  http::Router& app = router_;
  app.use(http::Recover());
  app.use(ContentSecurityPolicy());
  if (services_.cfg.Server.MetricsPort > 0) app.use(http::RequestMetrics());
  app.use(log::JsonEnabled() ? http::JsonAccessLogger() : http::AccessLogger());
  if (services_.cfg.Server.Compression) app.use(http::CompressJson());
  app.use(CORSMiddleware());
  app.use(LanguageMiddleware(services_));
  app.use(CrossSiteGuard(services_.cfg.App));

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

  http::Group restrictedAuth = restricted.group("/auth");
  SignedInDeviceRoutes(restrictedAuth, services_);
  TotpRoutes(restrictedAuth, services_);

  http::Group productDescription = restricted.group("/product-description");
  auto products = ProductDescriptionHandlerRoutes(productDescription, services_);
  CatalogueRoutes(restricted, services_, std::move(products));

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

  http::HttpServer server(router_, serverOptions(services_.cfg));
  std::thread listener([&] {
    auto r = server.ListenAndServe(sc.Host, sc.Port);
    if (!r) log::Printf("Server stopped: {}", r.error().text());
  });

  waitForSignal();
  log::Print("Shutting down server...");
  const auto deadline = std::chrono::steady_clock::now() + kShutdownDeadline;
  auto r = server.Shutdown(kShutdownDeadline);
  // Work still in a lane answers into the server's event loops: it ends before they go, or is
  // abandoned at the deadline, so no slow upstream can hold the exit.
  if (!services_.lanes.stopBy(deadline) && r) r = Fail(Error("context deadline exceeded"));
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
