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

#include "http/error_response.hpp"
#include "http/handle.hpp"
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
using RequestParser = bhttp::request_parser<bhttp::string_body>;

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
      s_.busy = false;
      BodyReservation reservation(shared_.budget);  // given back when this request ends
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
      std::optional<int> refusal =
          FramingRefusal(parser.get().base(), parser.get().version(), parser.chunked());
      if (refusal) {
        Response answer = *refusal == 501 ? ErrorResponse(501, "Not Implemented")
                                          : ErrorResponse(400, "Bad Request");
        co_await refuse(std::move(answer));
        break;
      }
      if (!parser.is_done()) {
        bool ended = co_await receiveBody(buffer, parser, reservation);
        if (ended) break;
      }
      bhttp::request<bhttp::string_body> in = parser.release();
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

  // The body after its head: reserved in the budget, 100-continue when asked for, then read.
  // True when the connection ends here (refused, or the client gone).
  asio::awaitable<bool> receiveBody(beast::flat_buffer& buffer, RequestParser& parser,
                                    BodyReservation& reservation) {
    if (!reservation.growTo(parser.content_length().value_or(0))) {
      Response answer = overBudget();
      co_await refuse(std::move(answer));
      co_return true;
    }
    if (beast::iequals(parser.get()[bhttp::field::expect], "100-continue")) {
      static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      auto [cec, cn] = co_await asio::async_write(
          s_.socket, asio::buffer(kContinue.data(), kContinue.size()), kTuple);
      if (cec) co_return true;
    }
    expiresAfter(opts().bodyTimeout);
    bool spent = false;
    beast::error_code bec = co_await readBody(buffer, parser, reservation, spent);
    if (spent) {
      Response answer = overBudget();
      co_await refuse(std::move(answer));
      co_return true;
    }
    if (bec) {
      std::optional<Response> answer = answerFor(bec);
      if (answer) co_await refuse(std::move(*answer));
      co_return true;
    }
    co_return false;
  }

  // Reads the rest of the body. A declared length is reserved before this is called; a chunked
  // body of unknown size takes its share as it grows, and `overBudget` says when it cannot.
  asio::awaitable<beast::error_code> readBody(beast::flat_buffer& buffer, RequestParser& parser,
                                              BodyReservation& reservation, bool& overBudget) {
    if (parser.content_length()) {
      auto [ec, n] = co_await bhttp::async_read(s_.socket, buffer, parser, kTuple);
      co_return ec;
    }
    while (!parser.is_done()) {
      auto [ec, n] = co_await bhttp::async_read_some(s_.socket, buffer, parser, kTuple);
      if (ec) co_return ec;
      if (!reservation.growTo(parser.get().body().size())) {
        overBudget = true;
        co_return beast::error_code{};
      }
    }
    co_return beast::error_code{};
  }

  std::optional<Request> toRequest(bhttp::request<bhttp::string_body>& in) const {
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
