/*
 * Serves the metrics text over a small HTTP server with its own io_context and thread. Start opens
 * the socket, queues the accept loop and then starts the thread; the loop spawns one serve
 * coroutine per accepted connection, up to a limit. All coroutines run on that one thread, so the
 * connection count needs no lock. The render callback runs there too, so it must cope with being
 * called from a thread other than the application's.
 */
#include "http/metrics_listener.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <thread>

namespace qel::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr int kMaxConnections = 16;  // a scraper or two; more are closed at once
constexpr auto kExchangeTimeout = std::chrono::seconds(10);
// Caps both the read buffer and the parser's header size.
constexpr std::uint32_t kHeaderLimit = 8 * 1024;
// Makes awaited operations return their error code in a tuple instead of throwing it.
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

bhttp::response<bhttp::string_body> answer(const bhttp::request<bhttp::empty_body>& req,
                                           const std::function<std::string()>& render) {
  bhttp::response<bhttp::string_body> res;
  res.version(11);
  res.keep_alive(false);
  std::string_view target(req.target().data(), req.target().size());
  std::string_view path = target.substr(0, target.find('?'));
  // The path is checked before the method, so POST /metrics gets 405 but POST /other gets 404.
  if (path != "/metrics") {
    res.result(bhttp::status::not_found);
    res.set(bhttp::field::content_type, "text/plain; charset=utf-8");
    res.body() = "404 page not found\n";
  } else if (req.method() != bhttp::verb::get) {
    res.result(bhttp::status::method_not_allowed);
    res.set(bhttp::field::allow, "GET");
  } else {
    res.result(bhttp::status::ok);
    res.set(bhttp::field::content_type, "text/plain; version=0.0.4; charset=utf-8");
    res.body() = render();
  }
  // Sets Content-Length from the body, so it has to follow the last change to it.
  res.prepare_payload();
  return res;
}

}  // namespace

// Shared by the owner and the coroutines. ioc is declared before the acceptor that uses it, so it
// is destroyed after it.
struct MetricsListener::Impl {
  asio::io_context ioc{1};
  tcp::acceptor acceptor{ioc};
  std::function<std::string()> render;
  int active = 0;  // touched only on the listener's thread
  std::thread thread;
};

namespace {

// One request per connection, the whole exchange within the time-out.
asio::awaitable<void> serve(MetricsListener::Impl& impl, tcp::socket socket) {
  beast::tcp_stream stream(std::move(socket));
  // Set once and not renewed before the write, so reading and writing share the ten seconds.
  stream.expires_after(kExchangeTimeout);
  beast::flat_buffer buffer(kHeaderLimit);
  bhttp::request_parser<bhttp::empty_body> parser;
  parser.header_limit(kHeaderLimit);
  auto [readError, readBytes] = co_await bhttp::async_read(stream, buffer, parser, kTuple);
  if (!readError) {
    auto res = answer(parser.get(), impl.render);
    auto [writeError, written] = co_await bhttp::async_write(stream, res, kTuple);
    (void)writeError;
    (void)written;
    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
  }
  (void)readBytes;
  // Reached after a failed read or write as well, because those errors come back as values;
  // otherwise the slot would stay taken.
  --impl.active;
}

asio::awaitable<void> acceptLoop(MetricsListener::Impl& impl) {
  while (impl.acceptor.is_open()) {
    auto [ec, socket] = co_await impl.acceptor.async_accept(kTuple);
    if (ec) {
      // An aborted accept ends the loop; after another error it tries again.
      if (ec == asio::error::operation_aborted) co_return;
      continue;
    }
    if (impl.active >= kMaxConnections) continue;  // the socket closes as it goes out of scope
    // Counted before the spawn, so the next accept already sees this connection: with 16 active,
    // the 17th is closed.
    ++impl.active;
    asio::co_spawn(impl.ioc, serve(impl, std::move(socket)), asio::detached);
  }
}

}  // namespace

Result<std::unique_ptr<MetricsListener>> MetricsListener::Start(
    std::string_view host, std::int64_t port, std::function<std::string()> render) {
  // make_address parses literal addresses and does no name lookup, so "localhost" is translated
  // here.
  std::string address = host == "localhost" ? "127.0.0.1" : std::string(host);
  std::string shown = address + ":" + std::to_string(port);
  // Must precede the cast to unsigned short below, where 65536 would become 0 and pick a free
  // port.
  if (port < 0 || port > 65535) return Fail(Error("listen tcp " + shown + ": invalid port"));
  beast::error_code ec;
  asio::ip::address ip = asio::ip::make_address(address, ec);
  if (ec) return Fail(Error("listen tcp " + shown + ": not an IP address"));
  auto impl = std::make_unique<Impl>();
  impl->render = std::move(render);
  tcp::endpoint endpoint(ip, static_cast<unsigned short>(port));
  if (impl->acceptor.open(endpoint.protocol(), ec); !ec) {
    impl->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    impl->acceptor.bind(endpoint, ec);
    // Listens only once bind has succeeded; a failure in open, bind or listen stays in ec for the
    // check below.
    if (!ec) impl->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  }
  if (ec) return Fail(Error("listen tcp " + shown + ": " + ec.message()));
  // Queued before the thread starts, since run() returns at once when the context has no work.
  asio::co_spawn(impl->ioc, acceptLoop(*impl), asio::detached);
  // The pointer stays valid when the unique_ptr moves into the listener, as the Impl itself does
  // not move.
  Impl* raw = impl.get();
  impl->thread = std::thread([raw] { raw->ioc.run(); });
  return std::unique_ptr<MetricsListener>(new MetricsListener(std::move(impl)));
}

MetricsListener::MetricsListener(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

MetricsListener::~MetricsListener() {
  asio::post(impl_->ioc, [impl = impl_.get()] {
    beast::error_code ignored;
    impl->acceptor.close(ignored);
  });
  // Makes run() return without waiting for exchanges in progress, so a scrape may be cut off.
  impl_->ioc.stop();
  // The thread uses the io_context inside impl_, so it must end before impl_ is destroyed.
  if (impl_->thread.joinable()) impl_->thread.join();
}

// Asks the socket itself, so a start with port 0 reports the port actually chosen; 0 means the
// lookup failed.
int MetricsListener::port() const {
  beast::error_code ec;
  auto endpoint = impl_->acceptor.local_endpoint(ec);
  return ec ? 0 : endpoint.port();
}

}  // namespace qel::http
