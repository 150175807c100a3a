#include "http/connection.hpp"

#include <algorithm>
#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_suffix.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http.hpp>
#include <memory>
#include <optional>
#include <vector>

#include "http/body_pace.hpp"
#include "http/client_address.hpp"
#include "http/error_response.hpp"
#include "http/handle.hpp"
#include "http/request_body.hpp"
#include "http/request_framing.hpp"
#include "http/response_head.hpp"
#include "http/target.hpp"

namespace qel::http {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
using RequestParser = bhttp::request_parser<ArrivingBody>;

// What a failed read deserves: an answer for a request the server refuses, nothing for a
// connection that closed or timed out.
std::optional<Response> answerFor(const beast::error_code& ec) {
  if (ec == bhttp::error::body_limit) return ErrorResponse(413, "Request Entity Too Large");
  if (ec == bhttp::error::header_limit)
    return ErrorResponse(431, "Request Header Fields Too Large");
  if (ec == bhttp::error::end_of_stream || ec == bhttp::error::partial_message) return std::nullopt;
  if (ec.category() == bhttp::make_error_code(bhttp::error::bad_method).category()) {
    return ErrorResponse(400, "Bad Request");
  }
  return std::nullopt;
}

// The body budget is spent: the client may try again shortly.
Response overBudget() {
  Response r = ErrorResponse(503, "Service Unavailable");
  r.headers.emplace_back("Retry-After", "1");
  return r;
}

// Nothing came fast enough: the body arrived slower than the minimum rate.
Response tooSlow() { return ErrorResponse(408, "Request Timeout"); }

// The X-Forwarded-For lines of a request head, in order.
std::vector<std::string_view> forwardedFor(const bhttp::fields& headers) {
  std::vector<std::string_view> lines;
  auto [begin, end] = headers.equal_range("X-Forwarded-For");
  for (auto it = begin; it != end; ++it) lines.push_back(it->value());
  return lines;
}

class Connection {
 public:
  Connection(const ConnectionShared& shared, Session& s) : shared_(shared), s_(s) {}

  // Requests in sequence (keep-alive), each read within its time limits.
  // (Coroutine bodies keep co_await out of conditions and initialisers: g++ 12 mishandles
  // temporaries there.)
  asio::awaitable<void> serve() {
    beast::error_code nbec;
    s_.socket.non_blocking(true, nbec);
    beast::flat_buffer buffer;
    while (!shared_.stopping) {
      if (!waitForRequest()) break;
      RequestParser parser;
      parser.header_limit(static_cast<std::uint32_t>(opts().headerLimit));
      parser.body_limit(opts().bodyLimit);
      expiresAfter(opts().headerTimeout);
      auto [hec, hn] = co_await bhttp::async_read_header(s_.socket, buffer, parser, kTuple);
      if (hec) {
        std::optional<Response> answer = answerFor(hec);
        if (answer) co_await refuse(std::move(*answer));
        break;
      }
      s_.busy = true;
      s_.idleConnections.busy(s_);
      std::optional<int> refusal =
          FramingRefusal(parser.get().base(), parser.get().version(), parser.chunked());
      if (refusal) {
        Response answer = *refusal == 501 ? ErrorResponse(501, "Not Implemented")
                                          : ErrorResponse(400, "Bad Request");
        co_await refuse(std::move(answer));
        break;
      }
      // Given back when this request ends.
      BodyReservation reservation(shared_.budget,
                                  parser.is_done() ? std::string() : bodyClient(parser));
      if (!parser.is_done()) {
        bool ended = co_await receiveBody(buffer, parser, reservation);
        if (ended) break;
      }
      bhttp::request<ArrivingBody> in = parser.release();
      bool keepAlive = in.keep_alive();
      bool http10 = in.version() < 11;
      auto req = toRequest(in);
      if (!req) {
        Response answer = ErrorResponse(400, "Bad Request");
        co_await refuse(std::move(answer));
        break;
      }
      Response res = co_await HandleRequest(shared_.router, std::move(*req));
      keepAlive = keepAlive && !shared_.stopping;
      bool written = co_await write(std::move(res), keepAlive, http10);
      if (!written || !keepAlive) break;
    }
    beast::error_code ec;
    s_.socket.shutdown(tcp::socket::shutdown_send, ec);
    s_.socket.close(ec);
  }

 private:
  const ServerOptions& opts() const { return shared_.opts; }

  void expiresAfter(std::chrono::milliseconds d) { s_.deadline = SteadyClock::now() + d; }

  // The connection now waits for a request head; false when it was closed to make room.
  bool waitForRequest() {
    s_.busy = false;
    s_.waitingSince = SteadyClock::now();
    return s_.idleConnections.idle(s_, s_.waitingSince);
  }

  // Whose share of the body budget this body takes: the client group of the peer, or of the
  // forwarded client when the peer is a trusted proxy (behind one, every client has its address).
  std::string bodyClient(const RequestParser& parser) const {
    if (opts().trustedProxies.empty()) return ClientGroup(s_.remoteIp);
    return ClientGroup(
        ClientAddress(s_.remoteIp, forwardedFor(parser.get().base()), opts().trustedProxies));
  }

  // The body after its head: 100-continue when asked for, then read, taking from the budget what
  // arrives. True when the connection ends here (refused, too slow, or the client gone).
  asio::awaitable<bool> receiveBody(beast::flat_buffer& buffer, RequestParser& parser,
                                    BodyReservation& reservation) {
    if (beast::iequals(parser.get()[bhttp::field::expect], "100-continue")) {
      static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      auto [cec, cn] = co_await asio::async_write(
          s_.socket, asio::buffer(kContinue.data(), kContinue.size()), kTuple);
      if (cec) co_return true;
    }
    std::optional<Response> answer;
    beast::error_code bec = co_await readBody(buffer, parser, reservation, answer);
    if (!answer && !bec) co_return false;
    // The refused body's memory and its share go back before the answer lingers: other
    // requests can have them at once.
    std::string().swap(parser.get().body());
    reservation.release();
    if (!answer) answer = answerFor(bec);
    if (answer) co_await refuse(std::move(*answer));
    co_return true;
  }

  // Reads the rest of the body as it comes, each piece taken from the budget once it is here.
  // `refusal` is set when the budget (or the client's share) cannot take it, or when the body
  // falls below the minimum rate.
  asio::awaitable<beast::error_code> readBody(beast::flat_buffer& buffer, RequestParser& parser,
                                              BodyReservation& reservation,
                                              std::optional<Response>& refusal) {
    const SteadyClock::time_point start = SteadyClock::now();
    const SteadyClock::time_point timeout = start + opts().bodyTimeout;
    BodyPace pace(opts().minBodyRate, opts().bodyRateWindow, start);
    while (!parser.is_done()) {
      s_.deadline = std::min(timeout, pace.deadline());
      auto [ec, n] = co_await bhttp::async_read_some(s_.socket, buffer, parser, kTuple);
      SteadyClock::time_point now = SteadyClock::now();
      if (ec == asio::error::operation_aborted && now >= pace.deadline()) {
        refusal = tooSlow();
        co_return beast::error_code{};
      }
      if (ec) co_return ec;
      size_t arrived = parser.get().body().size();
      if (!reservation.growTo(arrived)) {
        refusal = overBudget();
        co_return beast::error_code{};
      }
      pace.arrived(now, arrived);
      if (!parser.is_done() && now >= pace.deadline()) {
        refusal = tooSlow();
        co_return beast::error_code{};
      }
    }
    co_return beast::error_code{};
  }

  std::optional<Request> toRequest(bhttp::request<ArrivingBody>& in) const {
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
    r.remoteIp = s_.remoteIp;
    return r;
  }

  // Head and body leave in one gathered send. The socket is non-blocking, so the send is tried
  // at once; only what the kernel does not take goes through the reactor (a round of the
  // event loop saved per answer).
  asio::awaitable<bool> write(Response res, bool keepAlive, bool http10) {
    std::string head = ResponseHead(res, keepAlive, http10);
    std::array<asio::const_buffer, 2> buffers{asio::buffer(head), asio::buffer(res.body)};
    const size_t total = head.size() + res.body.size();
    beast::error_code ec;
    size_t sent = s_.socket.write_some(buffers, ec);
    if (!ec && sent == total) co_return true;
    if (ec && ec != asio::error::would_block && ec != asio::error::try_again) co_return false;
    if (ec) sent = 0;
    beast::buffers_suffix<std::array<asio::const_buffer, 2>> rest(buffers);
    rest.consume(sent);
    expiresAfter(opts().writeTimeout);
    auto [wec, n] = co_await asio::async_write(s_.socket, rest, kTuple);
    co_return !wec;
  }

  // After refusing a request whose body is still arriving, read and drop what the client keeps
  // sending for a moment, so it sees the answer instead of a reset connection.
  asio::awaitable<void> lingeringClose() {
    beast::error_code ec;
    s_.socket.shutdown(tcp::socket::shutdown_send, ec);
    static constexpr size_t kMaxDrain = 16 * 1024 * 1024;
    std::vector<char> sink(64 * 1024);
    size_t drained = 0;
    expiresAfter(std::chrono::seconds(2));
    while (drained < kMaxDrain) {
      auto [rec, n] = co_await s_.socket.async_read_some(asio::buffer(sink), kTuple);
      if (rec) break;
      drained += n;
    }
  }

  asio::awaitable<void> refuse(Response answer) {
    bool written = co_await write(std::move(answer), false, false);
    if (written) co_await lingeringClose();
  }

  const ConnectionShared& shared_;
  Session& s_;
};

}  // namespace

asio::awaitable<void> ServeConnection(const ConnectionShared& shared, Session& session) {
  Connection connection(shared, session);
  co_await connection.serve();
}

}  // namespace qel::http
