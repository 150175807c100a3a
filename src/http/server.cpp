#include "http/server.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/error.hpp>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/io_thread.hpp"
#include "core/log.hpp"
#include "http/body_budget.hpp"
#include "http/client_address.hpp"
#include "http/connection.hpp"
#include "http/connection_caps.hpp"
#include "http/stall_watchdog.hpp"

namespace qel::http {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
// How often each I/O thread looks for connections past their deadline.
constexpr auto kSweepInterval = std::chrono::milliseconds(250);

// One I/O thread: its io_context and the connections it serves. Deadlines are checked by a
// periodic sweep instead of a timer per operation, which would cost two system calls a request.
struct IoUnit {
  asio::io_context ioc{1};
  std::list<Session*> sessions;
  IdleConnections idle;
};

// The text of what ended a coroutine by exception.
std::string describe(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

// Where to listen: "" is every IPv4 and every IPv6 address; a name, each address it resolves to.
std::vector<tcp::endpoint> listenEndpoints(asio::io_context& ioc, std::string_view host,
                                           unsigned short port, beast::error_code& ec) {
  if (host.empty()) {
    return {tcp::endpoint(asio::ip::address_v4::any(), port),
            tcp::endpoint(asio::ip::address_v6::any(), port)};
  }
  tcp::resolver resolver(ioc);
  auto found = resolver.resolve(host, std::to_string(port),
                                tcp::resolver::numeric_service | tcp::resolver::passive, ec);
  std::vector<tcp::endpoint> out;
  if (ec) return out;
  for (const auto& entry : found) {
    if (std::find(out.begin(), out.end(), entry.endpoint()) == out.end()) {
      out.push_back(entry.endpoint());
    }
  }
  return out;
}

beast::error_code openAcceptor(tcp::acceptor& acceptor, const tcp::endpoint& endpoint) {
  beast::error_code ec;
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  // IPv6 sockets take only IPv6, so "::" and "0.0.0.0" can be listened on side by side.
  if (!ec && endpoint.address().is_v6()) acceptor.set_option(asio::ip::v6_only(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  return ec;
}

// An address this host cannot use (no IPv6, say) is passed over when others can be listened on.
bool unusableAddress(const beast::error_code& ec) {
  return ec == asio::error::address_family_not_supported ||
         ec == beast::errc::address_not_available;
}

template <class Socket>
std::string peerAddress(Socket& socket) {
  beast::error_code ec;
  auto remote = socket.remote_endpoint(ec);
  if (ec) return {};
  auto addr = remote.address();
  if (addr.is_v6() && addr.to_v6().is_v4_mapped()) {
    addr = asio::ip::make_address_v4(asio::ip::v4_mapped, addr.to_v6());
  }
  return addr.to_string();
}

}  // namespace

struct HttpServer::Impl {
  Impl(const Router& r, ServerOptions o)
      : router(r),
        opts(withDefaults(std::move(o))),
        budget(opts.bodyBudget, opts.bodyBudgetPerClient),
        caps(opts.maxConnections, opts.maxConnectionsPerClient) {
    for (size_t i = 0; i < opts.ioThreads; ++i) {
      units.push_back(std::make_unique<IoUnit>());
      guards.push_back(asio::make_work_guard(units.back()->ioc));
    }
  }

  static ServerOptions withDefaults(ServerOptions o) {
    size_t cores = std::max<size_t>(1, std::thread::hardware_concurrency());
    if (o.ioThreads == 0) o.ioThreads = cores;
    if (o.bodyBudgetPerClient == 0) o.bodyBudgetPerClient = std::max<size_t>(1, o.bodyBudget / 16);
    return o;
  }

  const Router& router;
  ServerOptions opts;
  // Before the units: sessions still held by a stopped io_context release into them at the end.
  BodyBudget budget;
  ConnectionCaps caps;
  std::vector<std::unique_ptr<IoUnit>> units;
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards;
  std::vector<std::unique_ptr<tcp::acceptor>> acceptors;
  std::vector<std::thread> threads;
  std::unique_ptr<StallWatchdog> watchdog;  // while the I/O threads run
  size_t nextUnit = 0;

  enum class State { kNew, kListening, kStopped };
  std::mutex mu;
  std::condition_variable changed;
  State state = State::kNew;
  std::atomic<bool> stopping{false};
  std::unordered_map<Session*, std::weak_ptr<Session>> sessions;  // every open connection
  std::optional<Error> failure;  // the first fault of the accept loops or the sweep
  ConnectionShared shared{router, opts, budget, stopping};

  // Cancels the pending operation of every connection of this unit past its deadline; while the
  // server is nearly full, also of every one whose request head is late by the shorter limit.
  asio::awaitable<void> sweep(IoUnit& unit) {
    asio::steady_timer timer(unit.ioc);
    while (true) {  // ends when the io_context stops
      timer.expires_after(kSweepInterval);
      auto [ec] = co_await timer.async_wait(kTuple);
      if (ec) co_return;
      auto now = SteadyClock::now();
      bool loaded = caps.above(ServerOptions::kLoadedPercent);
      for (Session* s : unit.sessions) {
        bool headLate = loaded && !s->busy && s->waitingSince + opts.loadedHeaderTimeout <= now;
        if (s->deadline <= now || headLate) {
          s->deadline = SteadyClock::time_point::max();
          beast::error_code ignored;
          s->socket.cancel(ignored);
        }
      }
    }
  }

  // One connection, listed for the sweep while it is served.
  asio::awaitable<void> serve(std::shared_ptr<Session> s, IoUnit& unit) {
    auto listed = unit.sessions.insert(unit.sessions.end(), s.get());
    unit.idle.add(*s);
    struct Unlist {  // also when the connection ends by exception
      IoUnit& unit;
      Session& session;
      std::list<Session*>::iterator at;
      ~Unlist() {
        unit.idle.remove(session);
        unit.sessions.erase(at);
      }
    } unlist{unit, *s, listed};
    co_await ServeConnection(shared, *s);
  }

  void release(Session* s) {
    caps.close(s->clientGroup);
    std::lock_guard lock(mu);
    sessions.erase(s);
    if (sessions.empty()) changed.notify_all();
  }

  // Counts a new connection of `group`. At the total cap it takes the place of the connection
  // idle the longest, which is closed; false when a cap holds and nothing can make room.
  bool admit(const std::string& group) {
    ConnectionCaps::Admission admission = caps.tryOpen(group);
    if (admission == ConnectionCaps::Admission::kFull && closeLongestIdle()) {
      caps.openInPlace(group);
      return true;
    }
    return admission == ConnectionCaps::Admission::kOpened;
  }

  // Closes the connection, of all units, that has waited longest for a request head; false when
  // none waits. One that began a request meanwhile answers it and closes after.
  bool closeLongestIdle() {
    IoUnit* oldest = nullptr;
    SteadyClock::time_point since = SteadyClock::time_point::max();
    for (auto& unit : units) {
      auto unitSince = unit->idle.oldestIdleSince();
      if (unitSince && *unitSince < since) {
        since = *unitSince;
        oldest = unit.get();
      }
    }
    if (oldest == nullptr) return false;
    std::shared_ptr<Session> s = oldest->idle.evictOldest();
    if (!s) return false;
    asio::post(s->socket.get_executor(), [s] {
      beast::error_code ec;
      if (!s->busy) s->socket.cancel(ec);
    });
    return true;
  }

  // Every acceptor's loop runs on the first unit's thread, so nextUnit needs no lock.
  asio::awaitable<void> acceptLoop(tcp::acceptor& acceptor) {
    while (true) {
      IoUnit& unit = *units[nextUnit++ % units.size()];
      auto [ec, socket] = co_await acceptor.async_accept(unit.ioc, kTuple);
      if (stopping || !acceptor.is_open()) co_return;
      if (ec) {  // out of descriptors and the like: breathe, then go on
        asio::steady_timer pause(acceptor.get_executor(), std::chrono::milliseconds(50));
        co_await pause.async_wait(kTuple);
        continue;
      }
      beast::error_code ignored;
      std::string client = peerAddress(socket);
      if (opts.onAccept) opts.onAccept(client);
      std::string group = ClientGroup(client);
      if (!admit(group)) {
        socket.close(ignored);
        continue;
      }
      socket.set_option(tcp::no_delay(true), ignored);
      auto s = std::make_shared<Session>(std::move(socket), unit.idle);
      s->remoteIp = std::move(client);
      s->clientGroup = std::move(group);
      {
        std::lock_guard lock(mu);
        sessions.emplace(s.get(), s);
      }
      asio::co_spawn(unit.ioc, serve(s, unit), [this, s](std::exception_ptr e) {
        if (e) log::Error("connection failed", {{"error", describe(e)}});
        release(s.get());
      });
    }
  }

  // A loop of the server's own ended by exception: without it the server no longer accepts (or
  // no longer enforces deadlines), so ListenAndServe ends with the fault. Acceptors close on the
  // first unit's thread, where the accept loops run.
  void failed(std::string_view loop, const std::exception_ptr& e) {
    std::string what = describe(e);
    log::Error("server loop failed", {{"loop", loop}, {"error", what}});
    {
      std::lock_guard lock(mu);
      if (!failure) failure = Error(std::string(loop) + " failed: " + what);
      changed.notify_all();
    }
    asio::post(units[0]->ioc, [this] {
      beast::error_code ec;
      for (auto& acceptor : acceptors) acceptor->close(ec);
    });
  }

  void stopIo() {
    watchdog.reset();
    for (auto& g : guards) g.reset();
    for (auto& u : units) u->ioc.stop();
    for (auto& t : threads) {
      if (t.joinable() && t.get_id() != std::this_thread::get_id()) t.join();
    }
    threads.clear();
  }
};

HttpServer::HttpServer(const Router& router, ServerOptions opts)
    : impl_(std::make_unique<Impl>(router, std::move(opts))) {}

HttpServer::~HttpServer() {
  impl_->stopping = true;
  impl_->stopIo();
}

Result<void> HttpServer::ListenAndServe(std::string_view host, std::int64_t port) {
  Impl& m = *impl_;
  std::string address = std::string(host) + ":" + std::to_string(port);
  auto listenError = [&](const beast::error_code& ec) {
    return Fail(Error("listen tcp " + address + ": " + ec.message()));
  };
  {
    std::lock_guard lock(m.mu);
    if (m.state != Impl::State::kNew) return {};
  }
  if (port < 0 || port > 65535) return Fail(Error("listen tcp " + address + ": invalid port"));
  asio::io_context& first = m.units[0]->ioc;
  beast::error_code ec;
  auto bound = static_cast<unsigned short>(port);
  std::vector<tcp::endpoint> endpoints = listenEndpoints(first, host, bound, ec);
  if (ec) return listenError(ec);
  std::vector<std::unique_ptr<tcp::acceptor>> acceptors;
  beast::error_code firstError = asio::error::host_not_found;
  for (tcp::endpoint endpoint : endpoints) {
    endpoint.port(bound);  // after a free port was picked, the others take the same one
    auto acceptor = std::make_unique<tcp::acceptor>(first);
    ec = openAcceptor(*acceptor, endpoint);
    if (ec && !unusableAddress(ec)) return listenError(ec);
    if (ec) {
      if (acceptors.empty()) firstError = ec;
      continue;
    }
    bound = acceptor->local_endpoint(ec).port();
    acceptors.push_back(std::move(acceptor));
  }
  if (acceptors.empty()) return listenError(firstError);
  port_ = bound;

  {
    std::unique_lock lock(m.mu);
    if (m.state != Impl::State::kNew) return {};
    m.state = Impl::State::kListening;
    m.acceptors = std::move(acceptors);
    for (auto& acceptor : m.acceptors) {
      asio::co_spawn(first, m.acceptLoop(*acceptor), [&m](std::exception_ptr e) {
        if (e) m.failed("accept loop", e);
      });
    }
    for (auto& unit : m.units) {
      asio::co_spawn(unit->ioc, m.sweep(*unit), [&m](std::exception_ptr e) {
        if (e) m.failed("deadline sweep", e);
      });
      m.threads.emplace_back([u = unit.get()] {
        MarkIoThread();
        u->ioc.run();
      });
    }
    std::vector<asio::io_context*> loops;
    for (auto& unit : m.units) loops.push_back(&unit->ioc);
    m.watchdog = std::make_unique<StallWatchdog>(std::move(loops), m.opts.stallWatch);
    m.changed.wait(lock, [&] { return m.state == Impl::State::kStopped || m.failure; });
    if (m.state != Impl::State::kStopped && m.failure) return Fail(*m.failure);
  }
  return {};
}

Result<void> HttpServer::Shutdown(std::chrono::milliseconds timeout) {
  Impl& m = *impl_;
  std::vector<std::shared_ptr<Session>> open;
  {
    std::lock_guard lock(m.mu);
    if (m.state != Impl::State::kListening) {
      m.state = Impl::State::kStopped;
      m.changed.notify_all();
      return {};
    }
    m.stopping = true;
    for (auto& [ptr, weak] : m.sessions) {
      if (auto s = weak.lock()) open.push_back(std::move(s));
    }
  }
  asio::post(m.units[0]->ioc, [&m] {
    beast::error_code ec;
    for (auto& acceptor : m.acceptors) acceptor->close(ec);
  });
  // Idle connections close now; busy ones close after their answer.
  for (auto& s : open) {
    asio::post(s->socket.get_executor(), [s] {
      beast::error_code ec;
      if (!s->busy) s->socket.cancel(ec);
    });
  }
  open.clear();

  std::unique_lock lock(m.mu);
  if (!m.changed.wait_for(lock, timeout, [&] { return m.sessions.empty(); })) {
    return Fail(Error("context deadline exceeded"));
  }
  lock.unlock();
  m.stopIo();
  lock.lock();
  m.state = Impl::State::kStopped;
  m.changed.notify_all();
  return {};
}

}  // namespace qel::http
