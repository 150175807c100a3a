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
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_suffix.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <array>
#include <list>
#include <thread>
#include <unordered_map>

#include "http/body_budget.hpp"
#include "http/connection_caps.hpp"
#include "http/handle.hpp"
#include "http/request_framing.hpp"
#include "http/response_head.hpp"
#include "http/target.hpp"
#include "http/worker_pool.hpp"

namespace qel::http {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using SteadyClock = std::chrono::steady_clock;
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
// How often each I/O thread looks for connections past their deadline.
constexpr auto kSweepInterval = std::chrono::milliseconds(250);
using RequestParser = bhttp::request_parser<bhttp::string_body>;

struct Session {
  explicit Session(tcp::socket s) : socket(std::move(s)) {}
  tcp::socket socket;
  std::string remoteIp;
  // Only the session's own I/O thread touches the fields below.
  SteadyClock::time_point deadline = SteadyClock::time_point::max();
  bool busy = false;  // a request is being read or answered
};

// One I/O thread: its io_context and the connections it serves. Deadlines are checked by a
// periodic sweep instead of a timer per operation, which would cost two system calls a request.
struct IoUnit {
  asio::io_context ioc{1};
  std::list<Session*> sessions;
};

Response plainError(int status, std::string_view text) {
  Response r;
  r.status = status;
  r.headers.emplace_back("Content-Type", std::string(kJsonContentType));
  r.body = R"({"error":")" + std::string(text) + R"("})";
  return r;
}

// What a failed read deserves: an answer for a request the server refuses, nothing for a
// connection that closed or timed out.
std::optional<Response> answerFor(const beast::error_code& ec) {
  if (ec == bhttp::error::body_limit) return plainError(413, "Request Entity Too Large");
  if (ec == bhttp::error::header_limit) return plainError(431, "Request Header Fields Too Large");
  if (ec == bhttp::error::end_of_stream || ec == bhttp::error::partial_message) return std::nullopt;
  if (ec.category() == bhttp::make_error_code(bhttp::error::bad_method).category()) {
    return plainError(400, "Bad Request");
  }
  return std::nullopt;
}

// The body budget is spent: the client may try again shortly.
Response overBudget() {
  Response r = plainError(503, "Service Unavailable");
  r.headers.emplace_back("Retry-After", "1");
  return r;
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
        opts(std::move(o)),
        budget(opts.bodyBudget),
        caps(opts.maxConnections, opts.maxConnectionsPerClient) {
    size_t cores = std::max<size_t>(1, std::thread::hardware_concurrency());
    if (opts.ioThreads == 0) opts.ioThreads = cores;
    if (opts.minWorkers == 0) opts.minWorkers = opts.ioThreads;
    for (size_t i = 0; i < opts.ioThreads; ++i) {
      units.push_back(std::make_unique<IoUnit>());
      guards.push_back(asio::make_work_guard(units.back()->ioc));
    }
    workers = std::make_unique<WorkerPool>(opts.minWorkers, std::max(opts.maxWorkers, opts.minWorkers));
  }

  const Router& router;
  ServerOptions opts;
  // Before the units: sessions still held by a stopped io_context release into them at the end.
  BodyBudget budget;
  ConnectionCaps caps;
  std::vector<std::unique_ptr<IoUnit>> units;
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards;
  std::unique_ptr<WorkerPool> workers;
  std::vector<std::unique_ptr<tcp::acceptor>> acceptors;
  std::vector<std::thread> threads;
  size_t nextUnit = 0;

  enum class State { kNew, kListening, kStopped };
  std::mutex mu;
  std::condition_variable changed;
  State state = State::kNew;
  std::atomic<bool> stopping{false};
  std::unordered_map<Session*, std::weak_ptr<Session>> sessions;  // every open connection

  bool inlined(std::string_view method) const {
    return std::find(opts.inlineMethods.begin(), opts.inlineMethods.end(), method) !=
           opts.inlineMethods.end();
  }

  static void expiresAfter(Session& s, std::chrono::milliseconds d) {
    s.deadline = SteadyClock::now() + d;
  }

  // Cancels the pending operation of every connection of this unit past its deadline.
  asio::awaitable<void> sweep(IoUnit& unit) {
    asio::steady_timer timer(unit.ioc);
    while (true) {  // ends when the io_context stops
      timer.expires_after(kSweepInterval);
      auto [ec] = co_await timer.async_wait(kTuple);
      if (ec) co_return;
      auto now = SteadyClock::now();
      for (Session* s : unit.sessions) {
        if (s->deadline <= now) {
          s->deadline = SteadyClock::time_point::max();
          beast::error_code ignored;
          s->socket.cancel(ignored);
        }
      }
    }
  }

  // Runs the chain on a worker and resumes the session on its own I/O thread with the answer.
  asio::awaitable<Response> onWorker(Request req) {
    auto initiate = [this, req = std::move(req)](auto handler) mutable {
      auto h = std::make_shared<decltype(handler)>(std::move(handler));
      workers->post([this, h, req = std::move(req)]() mutable {
        Response res = HandleRequest(router, std::move(req));
        auto ex = asio::get_associated_executor(*h);
        asio::post(ex, [h, res = std::move(res)]() mutable { (*h)(std::move(res)); });
      });
    };
    co_return co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(Response)>(
        std::move(initiate), asio::use_awaitable);
  }

  // Head and body leave in one gathered send. The socket is non-blocking, so the send is tried
  // at once; only what the kernel does not take goes through the reactor (a round of the
  // event loop saved per answer).
  asio::awaitable<bool> write(Session& s, Response res, bool keepAlive, bool http10) {
    std::string head = ResponseHead(res, keepAlive, http10);
    std::array<asio::const_buffer, 2> buffers{asio::buffer(head), asio::buffer(res.body)};
    const size_t total = head.size() + res.body.size();
    beast::error_code ec;
    size_t sent = s.socket.write_some(buffers, ec);
    if (!ec && sent == total) co_return true;
    if (ec && ec != asio::error::would_block && ec != asio::error::try_again) co_return false;
    if (ec) sent = 0;
    beast::buffers_suffix<std::array<asio::const_buffer, 2>> rest(buffers);
    rest.consume(sent);
    expiresAfter(s, opts.writeTimeout);
    auto [wec, n] = co_await asio::async_write(s.socket, rest, kTuple);
    co_return !wec;
  }

  // After refusing a request whose body is still arriving, read and drop what the client keeps
  // sending for a moment, so it sees the answer instead of a reset connection.
  asio::awaitable<void> lingeringClose(Session& s) {
    beast::error_code ec;
    s.socket.shutdown(tcp::socket::shutdown_send, ec);
    static constexpr size_t kMaxDrain = 16 * 1024 * 1024;
    std::vector<char> sink(64 * 1024);
    size_t drained = 0;
    expiresAfter(s, std::chrono::seconds(2));
    while (drained < kMaxDrain) {
      auto [rec, n] = co_await s.socket.async_read_some(asio::buffer(sink), kTuple);
      if (rec) break;
      drained += n;
    }
  }

  asio::awaitable<void> refuse(Session& s, Response answer) {
    bool written = co_await write(s, std::move(answer), false, false);
    if (written) co_await lingeringClose(s);
  }

  // Reads the rest of the body. A declared length is reserved before this is called; a chunked
  // body of unknown size takes its share as it grows, and `overBudget` says when it cannot.
  asio::awaitable<beast::error_code> readBody(Session& s, beast::flat_buffer& buffer,
                                              RequestParser& parser, BodyReservation& reservation,
                                              bool& overBudget) {
    if (parser.content_length()) {
      auto [ec, n] = co_await bhttp::async_read(s.socket, buffer, parser, kTuple);
      co_return ec;
    }
    while (!parser.is_done()) {
      auto [ec, n] = co_await bhttp::async_read_some(s.socket, buffer, parser, kTuple);
      if (ec) co_return ec;
      if (!reservation.growTo(parser.get().body().size())) {
        overBudget = true;
        co_return beast::error_code{};
      }
    }
    co_return beast::error_code{};
  }

  std::optional<Request> toRequest(Session& s, bhttp::request<bhttp::string_body>& in) {
    auto target = ParseTarget(in.target());
    if (!target) return std::nullopt;
    Request r;
    r.method = std::string(in.method_string());
    r.target = std::string(in.target());
    r.path = std::move(target->path);
    r.headers.reserve(static_cast<size_t>(std::distance(in.begin(), in.end())));
    for (const auto& field : in) {
      r.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    r.body = std::move(in.body());
    r.remoteIp = s.remoteIp;
    return r;
  }

  // One connection: requests in sequence (keep-alive), each read within its time limits.
  // (Coroutine bodies keep co_await out of conditions and initialisers: g++ 12 mishandles
  // temporaries there.)
  asio::awaitable<void> serve(std::shared_ptr<Session> s, IoUnit& unit) {
    Session& session = *s;
    auto listed = unit.sessions.insert(unit.sessions.end(), &session);
    beast::error_code nbec;
    session.socket.non_blocking(true, nbec);
    beast::flat_buffer buffer;
    while (!stopping) {
      session.busy = false;
      BodyReservation reservation(budget);  // given back at the end of this request, however it ends
      RequestParser parser;
      parser.header_limit(static_cast<std::uint32_t>(opts.headerLimit));
      parser.body_limit(opts.bodyLimit);
      expiresAfter(session, opts.headerTimeout);
      auto [hec, hn] = co_await bhttp::async_read_header(session.socket, buffer, parser, kTuple);
      if (hec) {
        std::optional<Response> answer = answerFor(hec);
        if (answer) co_await refuse(session, std::move(*answer));
        break;
      }
      session.busy = true;
      std::optional<int> refusal =
          FramingRefusal(parser.get().base(), parser.get().version(), parser.chunked());
      if (refusal) {
        Response answer = *refusal == 501 ? plainError(501, "Not Implemented")
                                          : plainError(400, "Bad Request");
        co_await refuse(session, std::move(answer));
        break;
      }
      if (!parser.is_done()) {
        if (!reservation.growTo(parser.content_length().value_or(0))) {
          Response answer = overBudget();
          co_await refuse(session, std::move(answer));
          break;
        }
        if (beast::iequals(parser.get()[bhttp::field::expect], "100-continue")) {
          static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
          auto [cec, cn] = co_await asio::async_write(
              session.socket, asio::buffer(kContinue.data(), kContinue.size()), kTuple);
          if (cec) break;
        }
        expiresAfter(session, opts.bodyTimeout);
        bool spent = false;
        beast::error_code bec = co_await readBody(session, buffer, parser, reservation, spent);
        if (spent) {
          Response answer = overBudget();
          co_await refuse(session, std::move(answer));
          break;
        }
        if (bec) {
          std::optional<Response> answer = answerFor(bec);
          if (answer) co_await refuse(session, std::move(*answer));
          break;
        }
      }
      bhttp::request<bhttp::string_body> in = parser.release();
      bool keepAlive = in.keep_alive();
      bool http10 = in.version() < 11;
      auto req = toRequest(session, in);
      if (!req) {
        Response answer = plainError(400, "Bad Request");
        co_await refuse(session, std::move(answer));
        break;
      }
      Response res;
      if (inlined(req->method)) {
        res = HandleRequest(router, std::move(*req));
      } else {
        res = co_await onWorker(std::move(*req));
      }
      keepAlive = keepAlive && !stopping;
      bool written = co_await write(session, std::move(res), keepAlive, http10);
      if (!written || !keepAlive) break;
    }
    unit.sessions.erase(listed);
    beast::error_code ec;
    session.socket.shutdown(tcp::socket::shutdown_send, ec);
    session.socket.close(ec);
  }

  void release(Session* s) {
    caps.close(s->remoteIp);
    std::lock_guard lock(mu);
    sessions.erase(s);
    if (sessions.empty()) changed.notify_all();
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
      if (!caps.tryOpen(client)) {
        socket.close(ignored);
        continue;
      }
      socket.set_option(tcp::no_delay(true), ignored);
      auto s = std::make_shared<Session>(std::move(socket));
      s->remoteIp = std::move(client);
      {
        std::lock_guard lock(mu);
        sessions.emplace(s.get(), s);
      }
      asio::co_spawn(unit.ioc, serve(s, unit), [this, s](std::exception_ptr) { release(s.get()); });
    }
  }

  void stopIo() {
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
  impl_->workers.reset();  // handlers still running finish first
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
      asio::co_spawn(first, m.acceptLoop(*acceptor), [](std::exception_ptr) {});
    }
    for (auto& unit : m.units) {
      asio::co_spawn(unit->ioc, m.sweep(*unit), [](std::exception_ptr) {});
      m.threads.emplace_back([u = unit.get()] { u->ioc.run(); });
    }
    m.changed.wait(lock, [&] { return m.state == Impl::State::kStopped; });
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
