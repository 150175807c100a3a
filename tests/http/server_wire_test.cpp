// The HTTP server over real sockets: keep-alive, limits, malformed input and request framing,
// slow clients, connection caps and the body budget, the addresses listened on, concurrency of
// blocking handlers, and graceful drain with its deadline.
#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/json.hpp>

#include <atomic>
#include <chrono>
#include <future>

#include <poll.h>
#include <thread>

#include "http/server.hpp"
#include "support/pause.hpp"
#include "support/server_process.hpp"

namespace qel::http {
namespace {

using namespace std::chrono_literals;
using test::HttpCall;
using test::ParseHttpResponse;
using test::RawExchange;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// A blocking client connection from a chosen loopback source address, kept open as long as the
// test needs it (idle, half-sent, or between requests).
class Client {
 public:
  // Connects at once and keeps the outcome in ec_, so a test can ask about a refused connection,
  // while a bad address or a failed bind throws. Binding to `from` with port 0 lets a test appear
  // as another client by address and leaves the source port to the system.
  Client(std::string_view to, int port, std::string_view from = {}) : socket_(ioc_) {
    auto dest = tcp::endpoint(asio::ip::make_address(to), static_cast<unsigned short>(port));
    socket_.open(dest.protocol());
    if (!from.empty()) socket_.bind(tcp::endpoint(asio::ip::make_address(from), 0));
    socket_.connect(dest, ec_);
  }
  bool connected() const { return !ec_; }
  void send(std::string_view bytes) {
    boost::system::error_code ec;
    asio::write(socket_, asio::buffer(bytes.data(), bytes.size()), ec);
  }
  // Everything until the server closes the connection (or `timeout` passes).
  std::string readToEnd(std::chrono::milliseconds timeout = 5s) {
    std::string out;
    auto until = std::chrono::steady_clock::now() + timeout;
    char buf[4096];
    while (std::chrono::steady_clock::now() < until) {
      // read_some would block with no limit, so the poll in front of it is what keeps the
      // deadline. A time-out, a close and a reset all end the loop alike, and the caller gets
      // whatever had arrived.
      if (!waitReadable(until)) break;
      boost::system::error_code ec;
      size_t n = socket_.read_some(asio::buffer(buf), ec);
      if (ec) break;
      out.append(buf, n);
    }
    return out;
  }
  // One answer on a kept-alive connection: the head and Content-Length bytes of body.
  test::HttpResult exchange(std::string_view request) {
    send(request);
    std::string raw;
    char buf[4096];
    auto until = std::chrono::steady_clock::now() + 5s;
    while (waitReadable(until)) {
      boost::system::error_code ec;
      size_t n = socket_.read_some(asio::buffer(buf), ec);
      if (ec) break;
      raw.append(buf, n);
      size_t head = raw.find("\r\n\r\n");
      if (head == std::string::npos) continue;
      auto parsed = ParseHttpResponse(raw);
      // The answer is complete at the head, its four-byte blank line and the declared body: with
      // the head ending at 80 and a length of 15 that is 99 bytes. Stopping there leaves the
      // connection open for another request. The sum relies on the answer having a Content-Length.
      if (raw.size() >= head + 4 + std::stoul(parsed.header("Content-Length"))) return parsed;
    }
    return ParseHttpResponse(raw);
  }
  void close() {
    boost::system::error_code ec;
    socket_.close(ec);
  }

 private:
  bool waitReadable(std::chrono::steady_clock::time_point until) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    // A negative timeout would make poll wait for ever, so a passed deadline returns first. A
    // close by the peer counts as readable, which lets the following read see the end of the
    // stream.
    if (left <= 0ms) return false;
    pollfd p{socket_.native_handle(), POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(left.count())) > 0;
  }

  asio::io_context ioc_;
  tcp::socket socket_;
  boost::system::error_code ec_;
};

constexpr std::string_view kHealth = "GET /health HTTP/1.1\r\nHost: x\r\n\r\n";

// The declared length is separate from the body, so a test can promise more bytes than it sends
// and leave the request unfinished.
std::string post(std::string_view target, size_t length, std::string_view body) {
  return "POST " + std::string(target) + " HTTP/1.1\r\nHost: x\r\nContent-Length: " +
         std::to_string(length) + "\r\n\r\n" + std::string(body);
}

// Registers the routes in SetUp but leaves the start to the test, which picks the options and the
// host. The test then talks to port_, and TearDown drains the server and collects the result of
// ListenAndServe.
class Wire : public ::testing::Test {
 protected:
  void SetUp() override {
    router_.get("/health", [](Context& c) -> Result<void> {
      c.json(boost::json::object{{"status", "ok"}});
      return {};
    });
    router_.get("/slow", [this](Context& c) -> Task<Result<void>> {
      int ms = std::stoi(c.query("ms").value_or("1000"));
      ++slowStarted_;
      co_await test::Pause(std::chrono::milliseconds(ms));
      c.send("slept", "text/plain");
      co_return Result<void>{};
    });
    router_.post("/echo", [](Context& c) -> Result<void> {
      c.send(std::to_string(c.body().size()), "text/plain");
      return {};
    });
    // The pause keeps the request, and with it the body's share of the budget, alive for 400 ms so
    // that parallel calls overlap.
    router_.post("/hold", [](Context& c) -> Task<Result<void>> {
      co_await test::Pause(400ms);
      c.send(std::to_string(c.body().size()), "text/plain");
      co_return Result<void>{};
    });
    router_.post("/throw", [](Context&) -> Result<void> { throw std::runtime_error("boom"); });
  }

  void start(ServerOptions opts = {}, std::string host = "127.0.0.1") {
    if (opts.ioThreads == 0) opts.ioThreads = 2;
    server_ = std::make_unique<HttpServer>(router_, opts);
    serving_ = std::async(std::launch::async,
                          [this, host] { return server_->ListenAndServe(host, 0); });
    // ListenAndServe blocks, so it runs on its own thread. Port 0 asks the system for a free port,
    // and port() stays 0 until the server listens; the loop waits up to about 5 seconds for that.
    for (int i = 0; i < 500 && server_->port() == 0; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_NE(server_->port(), 0);
    port_ = server_->port();
  }

  void TearDown() override {
    if (!server_) return;
    (void)server_->Shutdown(30s);
    // Shutdown has to come first: without it this would wait for a ListenAndServe that has no
    // reason to return. A test may already have shut the server down itself, and the further call
    // is allowed.
    auto r = serving_.get();
    EXPECT_TRUE(r) << r.error().text();
  }

  Router router_;
  std::unique_ptr<HttpServer> server_;
  std::future<Result<void>> serving_;
  int port_ = 0;
  std::atomic<int> slowStarted_{0};
};

TEST_F(Wire, KeepAliveServesPipelinedRequestsOnOneConnection) {
  start();
  std::string raw = RawExchange(port_,
                                "GET /health HTTP/1.1\r\nHost: x\r\n\r\n"
                                "HEAD /health HTTP/1.1\r\nHost: x\r\n\r\n"
                                "GET /health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  size_t count = 0;
  for (size_t at = raw.find("HTTP/1.1 200"); at != std::string::npos;
       at = raw.find("HTTP/1.1 200", at + 1)) {
    ++count;
  }
  EXPECT_EQ(count, 3u) << raw;
  // The HEAD answer has the GET's length but no body: the third answer follows directly.
  EXPECT_NE(raw.find("Content-Length: 15\r\n\r\nHTTP/1.1 200"), std::string::npos) << raw;
}

TEST_F(Wire, BodiesOverTheLimitGet413) {
  ServerOptions opts;
  opts.bodyLimit = 1024;
  start(opts);
  auto exact = HttpCall(port_, "POST", "/echo", {}, std::string(1024, 'x'));
  EXPECT_EQ(exact.status, 200);
  EXPECT_EQ(exact.body, "1024");

  auto declared = HttpCall(port_, "POST", "/echo", {}, std::string(1025, 'x'));
  EXPECT_EQ(declared.status, 413);
  EXPECT_EQ(boost::json::parse(declared.body).as_object().at("error"), "Request Entity Too Large");

  // Chunk sizes are hexadecimal: 400 is 1024 bytes and 10 is 16. The first chunk just reaches the
  // limit and the second takes the total to 1040, so the server has to add up the body as it
  // arrives, with no declared length to go by.
  std::string chunked =
      "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
      "400\r\n" + std::string(1024, 'a') + "\r\n10\r\n" + std::string(16, 'b') + "\r\n0\r\n\r\n";
  EXPECT_EQ(ParseHttpResponse(RawExchange(port_, chunked)).status, 413);
}

TEST_F(Wire, TheDefaultBodyLimitIsFourMebibytes) {
  start();
  EXPECT_EQ(HttpCall(port_, "POST", "/echo", {}, std::string(4 << 20, 'x')).status, 200);
  EXPECT_EQ(HttpCall(port_, "POST", "/echo", {}, std::string((4 << 20) + 1, 'x')).status, 413);
}

TEST_F(Wire, MalformedRequestsGet400AndTheConnectionCloses) {
  start();
  // The first seven break the request line, a header, the target, the length or a chunk size. The
  // NUL entry gives its length, 19, because a string built from the bare literal would end at the
  // NUL. The rest concern framing: chunked missing, not last, repeated or empty, combined with
  // Content-Length, or used in HTTP/1.0.
  const std::vector<std::string> bad = {
      "GARBAGE\r\n\r\n",
      "GET / HTTP/9.9\r\nHost: x\r\n\r\n",
      "GET / HTTP/1.1\r\nNo colon here\r\n\r\n",
      "GET relative/path HTTP/1.1\r\nHost: x\r\n\r\n",
      "GET / HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\nhello",
      "POST /echo HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
      std::string("GET /\0 HTTP/1.1\r\n\r\n", 19),
      // Framing a proxy could read otherwise: the rest would be smuggled in as a request.
      "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\n\r\n",
      "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked, identity\r\n\r\n0\r\n\r\n",
      "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: gzip\r\n\r\n",
      "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked, chunked\r\n\r\n0\r\n\r\n",
      "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: \r\n\r\n",
      "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
      "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n0\r\n\r\n",
      "POST /echo HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
  };
  for (const std::string& req : bad) {
    // A valid request after the bad one must not be answered: the connection is closed.
    std::string raw = RawExchange(port_, req + "GET /health HTTP/1.1\r\nHost: x\r\n\r\n", 5s);
    auto res = ParseHttpResponse(raw);
    EXPECT_EQ(res.status, 400) << req;
    EXPECT_EQ(raw.find("HTTP/1.1 200"), std::string::npos) << req;
  }
  // And the server is still there.
  EXPECT_EQ(HttpCall(port_, "GET", "/health").status, 200);
}

// The two headers a browser acts on are on every answer, the server's own refusals included.
TEST_F(Wire, EveryAnswerTellsBrowsersNotToSniffOrLeakTheAddress) {
  start();
  for (const std::string& req :
       {std::string("GET /health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"),
        std::string("GARBAGE\r\n\r\n"),
        std::string("POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 99999999\r\n\r\n")}) {
    std::string raw = RawExchange(port_, req, 5s);
    std::string head = raw.substr(0, raw.find("\r\n\r\n"));
    EXPECT_NE(head.find("\r\nX-Content-Type-Options: nosniff"), std::string::npos) << head;
    EXPECT_NE(head.find("\r\nReferrer-Policy: same-origin"), std::string::npos) << head;
    EXPECT_EQ(head.find("nosniff", head.find("nosniff") + 1), std::string::npos) << "once";
  }
}

TEST_F(Wire, ChunkedAloneFramesABody) {
  start();
  // The coding's name is matched without regard to case or to blanks around it. /echo reports 5,
  // the size of the decoded body and not of the chunked text.
  for (std::string_view coding : {"chunked", "Chunked", " chunked "}) {
    std::string req = "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: " +
                      std::string(coding) + "\r\nConnection: close\r\n\r\n5\r\nhello\r\n0\r\n\r\n";
    auto res = ParseHttpResponse(RawExchange(port_, req));
    EXPECT_EQ(res.status, 200) << coding;
    EXPECT_EQ(res.body, "5") << coding;
  }
}

TEST_F(Wire, ACodingUnderChunkedIsNotImplemented) {
  start();
  // Here chunked comes last, so the body's end can be found and the framing is valid; it is gzip
  // that the server does not handle, hence 501 and not 400. The appended request would be answered
  // if the connection stayed open.
  std::string req = "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip, chunked\r\n\r\n"
                    "5\r\nhello\r\n0\r\n\r\n" + std::string(kHealth);
  std::string raw = RawExchange(port_, req, 5s);
  EXPECT_EQ(ParseHttpResponse(raw).status, 501);
  EXPECT_EQ(raw.find("HTTP/1.1 200"), std::string::npos) << "the connection closes";
}

TEST_F(Wire, OversizedRequestHeadsGet431) {
  start();
  auto res = HttpCall(port_, "GET", "/health", {{"X-Big", std::string(20000, 'a')}});
  EXPECT_EQ(res.status, 431);
}

TEST_F(Wire, SilentAndSlowClientsAreCutOff) {
  ServerOptions opts;
  opts.headerTimeout = 300ms;
  opts.bodyTimeout = 300ms;
  start(opts);
  // The three clients stall at different points: before sending anything, inside the head, and
  // after 3 of 10 body bytes. The first two run into headerTimeout and the third into bodyTimeout.
  // The 10 seconds allowed to the exchange let a client that is not cut off fail the 3-second
  // bound.
  for (const char* partial : {"", "GET /health HTTP/1.1\r\nHost:", 
                              "POST /echo HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc"}) {
    auto begin = std::chrono::steady_clock::now();
    std::string raw = RawExchange(port_, partial, 10s);
    auto took = std::chrono::steady_clock::now() - begin;
    EXPECT_LT(took, 3s) << partial;
    EXPECT_EQ(raw.find("HTTP/1.1 200"), std::string::npos) << partial;
  }
}

TEST_F(Wire, ManySlowHandlersWaitAtOnceWhileFastRoutesStayFast) {
  start();
  // With two I/O threads, handlers that blocked would run two at a time and need 150 seconds in
  // all. Reaching 150 starts within the 3-second wait below is possible because the pause suspends
  // the coroutine and frees its thread.
  constexpr int kSlow = 150;
  std::vector<std::future<test::HttpResult>> slow;
  for (int i = 0; i < kSlow; ++i) {
    slow.push_back(std::async(std::launch::async, [this] {
      return HttpCall(port_, "GET", "/slow?ms=2000");
    }));
  }
  for (int i = 0; i < 300 && slowStarted_ < kSlow; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(slowStarted_, kSlow) << "every slow handler runs at once";

  auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(HttpCall(port_, "GET", "/health").status, 200);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 500ms);
  for (auto& f : slow) EXPECT_EQ(f.get().body, "slept");
}

TEST_F(Wire, ShutdownLetsARunningRequestFinishAndThenStopsAccepting) {
  start();
  auto slow = std::async(std::launch::async, [this] { return HttpCall(port_, "GET", "/slow?ms=1000"); });
  // Shutdown must not begin until the handler runs, or the request might not be accepted at all.
  for (int i = 0; i < 200 && slowStarted_ == 0; ++i) std::this_thread::sleep_for(5ms);
  // An idle kept-alive connection must not hold the drain up.
  std::thread idle([this] { (void)RawExchange(port_, "", 20s); });

  auto begin = std::chrono::steady_clock::now();
  auto r = server_->Shutdown(10s);
  EXPECT_TRUE(r);
  // The slow request needs about one second and the idle client would stay for 20, so a drain
  // under 5 seconds shows that it waits for the first and closes the second.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s);
  auto res = slow.get();
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.body, "slept");
  idle.join();
  EXPECT_EQ(HttpCall(port_, "GET", "/health", {}, {}, 2s).status, 0);
}

TEST_F(Wire, ShutdownPastItsDeadlineReportsIt) {
  start();
  auto slow = std::async(std::launch::async, [this] { return HttpCall(port_, "GET", "/slow?ms=1500"); });
  for (int i = 0; i < 200 && slowStarted_ == 0; ++i) std::this_thread::sleep_for(5ms);
  // The handler pauses for 1500 ms, so 100 ms cannot be enough. Missing the deadline reports an
  // error but does not cut the request off: a second Shutdown waits for it, and the client still
  // gets its 200.
  auto r = server_->Shutdown(100ms);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "context deadline exceeded");
  EXPECT_TRUE(server_->Shutdown(10s));
  EXPECT_EQ(slow.get().status, 200);
}

TEST(WireListen, APortInUseIsAListenError) {
  Router router;
  HttpServer first(router, ServerOptions{.ioThreads = 1});
  auto serving = std::async(std::launch::async, [&] { return first.ListenAndServe("127.0.0.1", 0); });
  for (int i = 0; i < 500 && first.port() == 0; ++i) std::this_thread::sleep_for(10ms);
  int port = first.port();
  ASSERT_NE(port, 0);

  HttpServer second(router, ServerOptions{.ioThreads = 1});
  auto r = second.ListenAndServe("127.0.0.1", port);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(),
            "listen tcp 127.0.0.1:" + std::to_string(port) + ": Address already in use");
  EXPECT_TRUE(second.Shutdown(1s));  // never listened: nothing to drain

  EXPECT_TRUE(first.Shutdown(5s));
  EXPECT_TRUE(serving.get());
}

TEST_F(Wire, OverTheClientCapAConnectionIsClosedAtOnceAndAtTheTotalTheLongestIdleMakesRoom) {
  ServerOptions opts;
  opts.maxConnections = 3;
  opts.maxConnectionsPerClient = 2;
  start(opts);
  // Two kept-alive connections from 127.0.0.1 fill its share.
  std::vector<std::unique_ptr<Client>> held;
  for (int i = 0; i < 2; ++i) {
    held.push_back(std::make_unique<Client>("127.0.0.1", port_, "127.0.0.1"));
    EXPECT_EQ(held.back()->exchange(kHealth).status, 200);
  }
  // Closed by the server, quickly: nothing written, end of stream.
  auto closedQuickly = [](Client& c) {
    auto begin = std::chrono::steady_clock::now();
    std::string raw = c.readToEnd(5s);
    return raw.empty() && std::chrono::steady_clock::now() - begin < 2s;
  };
  {
    Client third("127.0.0.1", port_, "127.0.0.1");
    third.send(kHealth);
    EXPECT_TRUE(closedQuickly(third)) << "a third from the same address";
  }
  // Another address has room; at the total, the longest idle connection gives way.
  held.push_back(std::make_unique<Client>("127.0.0.1", port_, "127.0.0.2"));
  EXPECT_EQ(held.back()->exchange(kHealth).status, 200);
  held.push_back(std::make_unique<Client>("127.0.0.1", port_, "127.0.0.3"));
  EXPECT_EQ(held.back()->exchange(kHealth).status, 200) << "over the total";
  EXPECT_TRUE(closedQuickly(*held[0])) << "the longest idle made room";
  EXPECT_EQ(held[1]->exchange(kHealth).status, 200) << "the others stay";

  // A connection with a request in flight is never the one to go: with all three busy, a
  // fourth is refused.
  held.clear();
  std::vector<std::future<test::HttpResult>> busy;
  for (const char* from : {"127.0.0.4", "127.0.0.5", "127.0.0.6"}) {
    busy.push_back(std::async(std::launch::async, [this, from] {
      Client c("127.0.0.1", port_, from);
      return c.exchange("GET /slow?ms=3000 HTTP/1.1\r\nHost: x\r\n\r\n");
    }));
  }
  for (int i = 0; i < 1000 && slowStarted_ < 3; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(slowStarted_, 3);
  {
    Client fourth("127.0.0.1", port_, "127.0.0.7");
    fourth.send(kHealth);
    EXPECT_TRUE(closedQuickly(fourth)) << "nothing idle to make room";
  }
  for (auto& f : busy) EXPECT_EQ(f.get().status, 200);
}

// Above 80 % of the total cap, a request head must come within the shorter limit; at or below
// it, the normal header time-out holds. A request in flight is not touched. (One I/O thread: its
// sweep sees the load once for all connections, and closing them brings it down.)
TEST_F(Wire, NearlyFullTheServerClosesConnectionsWhoseHeadIsLate) {
  ServerOptions opts;
  opts.ioThreads = 1;
  opts.maxConnections = 10;
  opts.loadedHeaderTimeout = 400ms;
  start(opts);
  std::vector<std::unique_ptr<Client>> idle;
  for (int i = 0; i < 8; ++i) idle.push_back(std::make_unique<Client>("127.0.0.1", port_));
  std::this_thread::sleep_for(1200ms);  // 8 of 10: not above 80 %
  for (auto& c : idle) EXPECT_EQ(c->exchange(kHealth).status, 200) << "still open at 80 %";
  std::this_thread::sleep_for(600ms);  // every one of them late by the shorter limit

  auto slow = std::async(std::launch::async, [this] {
    Client c("127.0.0.1", port_);
    return c.exchange("GET /slow?ms=1500 HTTP/1.1\r\nHost: x\r\n\r\n");
  });  // the ninth: above 80 %
  auto begin = std::chrono::steady_clock::now();
  for (auto& c : idle) {
    std::string raw = c->readToEnd(5s);
    EXPECT_TRUE(raw.empty()) << raw;
  }
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 3s);
  EXPECT_EQ(slow.get().status, 200) << "a request in flight is not cut";
}

// Waits until a body of `size` bytes is accepted again, i.e. the budget came back.
bool budgetComesBack(int port, size_t size) {
  // The server may give the bytes back shortly after the client sees its connection end, so one
  // refusal proves nothing; 100 tries with 20 ms between them allow at least two seconds.
  for (int i = 0; i < 100; ++i) {
    if (HttpCall(port, "POST", "/echo", {}, std::string(size, 'x')).status == 200) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

TEST_F(Wire, BodiesBeyondTheBudgetGet503AndTheBudgetComesBack) {
  ServerOptions opts;
  opts.bodyBudget = 1 << 20;
  opts.bodyBudgetPerClient = 1 << 20;
  opts.bodyTimeout = 500ms;
  start(opts);
  constexpr size_t kBig = 700 * 1024;  // one fits the budget, two do not
  auto expect503 = [](const test::HttpResult& res, std::string_view what) {
    EXPECT_EQ(res.status, 503) << what;
    EXPECT_EQ(res.header("Retry-After"), "1") << what;
    EXPECT_EQ(res.header("Connection"), "close") << what;
    EXPECT_EQ(boost::json::parse(res.body).as_object().at("error"), "Service Unavailable") << what;
  };
  {
    // A client that sent most of a big body holds what it sent...
    Client stalled("127.0.0.1", port_);
    stalled.send(post("/echo", kBig, std::string(kBig - 1, 'a')));
    std::this_thread::sleep_for(200ms);
    expect503(HttpCall(port_, "POST", "/echo", {}, std::string(kBig, 'x')), "declared length");
    std::string chunked = "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (int i = 0; i < 8; ++i) chunked += "10000\r\n" + std::string(0x10000, 'c') + "\r\n";
    chunked += "0\r\n\r\n";
    expect503(ParseHttpResponse(RawExchange(port_, chunked)), "chunked");
    // ...until it goes away.
  }
  EXPECT_TRUE(budgetComesBack(port_, kBig)) << "after the client left";

  {
    Client stalled("127.0.0.1", port_);
    stalled.send(post("/echo", kBig, std::string(kBig - 1, 'a')));
    std::string raw = stalled.readToEnd(3s);  // the body time-out ends it
    EXPECT_TRUE(budgetComesBack(port_, kBig)) << "after the body time-out";
  }
  EXPECT_NE(HttpCall(port_, "POST", "/throw", {}, std::string(kBig, 'x')).status, 200);
  EXPECT_TRUE(budgetComesBack(port_, kBig)) << "after a handler threw";
}

TEST_F(Wire, ManyConcurrentLargeBodiesShareTheBudget) {
  ServerOptions opts;
  opts.bodyBudget = 1 << 20;
  opts.bodyBudgetPerClient = 1 << 20;
  start(opts);
  constexpr size_t kBody = 400 * 1024;  // two fit at once
  std::vector<std::future<test::HttpResult>> calls;
  for (int i = 0; i < 8; ++i) {
    calls.push_back(std::async(std::launch::async, [this] {
      return HttpCall(port_, "POST", "/hold", {}, std::string(kBody, 'x'));
    }));
  }
  int ok = 0;
  int refused = 0;
  for (auto& f : calls) {
    auto res = f.get();
    if (res.status == 200) {
      ++ok;
      EXPECT_EQ(res.body, std::to_string(kBody));
    } else {
      ++refused;
      EXPECT_EQ(res.status, 503);
      EXPECT_EQ(res.header("Retry-After"), "1");
    }
  }
  EXPECT_GE(ok, 1);
  EXPECT_GE(refused, 1);
  // Everything was given back: one after another, all of them fit.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(HttpCall(port_, "POST", "/hold", {}, std::string(kBody, 'x')).status, 200);
  }
}

// One client holds at most its share of the budget; behind a trusted proxy the share is the
// forwarded client's, so one client cannot take the proxy's whole share from the others.
TEST_F(Wire, OneClientHoldsAtMostItsShareOfTheBudget) {
  ServerOptions opts;
  opts.bodyBudget = 1 << 20;
  opts.bodyBudgetPerClient = 256 * 1024;
  opts.trustedProxies = TrustedProxies::Parse({"127.0.0.1"});
  start(opts);
  auto viaProxy = [](std::string_view client, size_t length, std::string_view body) {
    return "POST /echo HTTP/1.1\r\nHost: x\r\nConnection: close\r\nX-Forwarded-For: " +
           std::string(client) +
           "\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n" + std::string(body);
  };
  constexpr size_t kHeld = 200 * 1024;
  Client stalled("127.0.0.1", port_);
  stalled.send(viaProxy("198.51.100.1", kHeld + 1, std::string(kHeld, 'a')));
  std::this_thread::sleep_for(200ms);
  auto second = ParseHttpResponse(
      RawExchange(port_, viaProxy("198.51.100.1", 100 * 1024, std::string(100 * 1024, 'b'))));
  EXPECT_EQ(second.status, 503) << "over its share";
  EXPECT_EQ(second.header("Retry-After"), "1");
  auto other = ParseHttpResponse(
      RawExchange(port_, viaProxy("198.51.100.2", kHeld, std::string(kHeld, 'c'))));
  EXPECT_EQ(other.status, 200) << "another client behind the same proxy";
  EXPECT_EQ(other.body, std::to_string(kHeld));
}

// A body slower than the minimum rate over a window, after its first window, is answered 408 and
// its connection closed; one that keeps the rate is served.
TEST_F(Wire, ABodySlowerThanTheMinimumRateGets408) {
  ServerOptions opts;
  opts.minBodyRate = 8 * 1024;
  opts.bodyRateWindow = 1s;
  start(opts);
  constexpr size_t kBody = 128 * 1024;
  // Sends `piece` bytes every `every` until the body is out or an answer comes; the answer and
  // when it came after the head.
  auto upload = [this](size_t piece, std::chrono::milliseconds every) {
    return std::async(std::launch::async, [=, this] {
      Client c("127.0.0.1", port_);
      c.send(post("/echo", kBody, ""));
      auto begin = std::chrono::steady_clock::now();
      std::string raw;
      for (size_t sent = 0; raw.empty() && sent < kBody; sent += piece) {
        raw = c.readToEnd(every);
        if (raw.empty() && piece > 0) c.send(std::string(std::min(piece, kBody - sent), 'x'));
      }
      raw += c.readToEnd(5s);
      return std::make_pair(ParseHttpResponse(raw), std::chrono::steady_clock::now() - begin);
    });
  };
  auto steady = upload(4096, 100ms);  // about 40 KiB/s
  auto trickle = upload(1024, 200ms);  // about 5 KiB/s
  auto silent = upload(0, 100ms);
  for (auto* f : {&trickle, &silent}) {
    auto [res, after] = f->get();
    EXPECT_EQ(res.status, 408) << res.body;
    EXPECT_EQ(res.header("Connection"), "close");
    EXPECT_GE(after, 900ms);
    EXPECT_LT(after, 4s);
  }
  auto [res, after] = steady.get();
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.body, std::to_string(kBody));
}

// Every address the host names is listened on, all on one port.
void expectServedAt(std::string_view address, int port) {
  Client c(address, port);
  ASSERT_TRUE(c.connected()) << address;
  EXPECT_EQ(c.exchange(kHealth).status, 200) << address;
}

TEST_F(Wire, AnEmptyHostListensOnEveryIPv4AndIPv6Address) {
  start({}, "");
  expectServedAt("127.0.0.1", port_);
  expectServedAt("::1", port_);
}

TEST_F(Wire, ANameIsListenedOnAtEachOfItsAddresses) {
  start({}, "localhost");
  asio::io_context ioc;
  tcp::resolver resolver(ioc);
  size_t addresses = 0;
  // The machine decides which addresses the name has, so the test follows the resolver instead of
  // assuming one or two.
  for (const auto& entry : resolver.resolve("localhost", "0")) {
    expectServedAt(entry.endpoint().address().to_string(), port_);
    ++addresses;
  }
  // Without this, an empty result would pass with nothing checked.
  EXPECT_GE(addresses, 1u);
}

TEST(WireListen, TheDefaultHostIsIPv4Only) {
  Router router;
  HttpServer server(router, ServerOptions{.ioThreads = 1});
  auto serving = std::async(std::launch::async, [&] { return server.ListenAndServe("0.0.0.0", 0); });
  for (int i = 0; i < 500 && server.port() == 0; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_NE(server.port(), 0);
  EXPECT_TRUE(Client("127.0.0.1", server.port()).connected());
  // The IPv4 wildcard address does not cover IPv6, so a connection to the same port there must
  // fail.
  EXPECT_FALSE(Client("::1", server.port()).connected());
  EXPECT_TRUE(server.Shutdown(5s));
  EXPECT_TRUE(serving.get());
}

}  // namespace
}  // namespace qel::http
