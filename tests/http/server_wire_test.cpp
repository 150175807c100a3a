// The HTTP server over real sockets: keep-alive, limits, malformed input, slow clients,
// concurrency of blocking handlers, and graceful drain with its deadline.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "http/server.hpp"
#include "support/server_process.hpp"

namespace qel::http {
namespace {

using namespace std::chrono_literals;
using test::HttpCall;
using test::ParseHttpResponse;
using test::RawExchange;

class Wire : public ::testing::Test {
 protected:
  void SetUp() override {
    router_.get("/health", [](Context& c) -> Result<void> {
      c.json(boost::json::object{{"status", "ok"}});
      return {};
    });
    router_.get("/slow", [this](Context& c) -> Result<void> {
      int ms = std::stoi(c.query("ms").value_or("1000"));
      ++slowStarted_;
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      c.send("slept", "text/plain");
      return {};
    });
    router_.post("/echo", [](Context& c) -> Result<void> {
      c.send(std::to_string(c.body().size()), "text/plain");
      return {};
    });
  }

  void start(ServerOptions opts = {}) {
    if (opts.ioThreads == 0) opts.ioThreads = 2;
    if (opts.minWorkers == 0) opts.minWorkers = 2;
    server_ = std::make_unique<HttpServer>(router_, opts);
    serving_ = std::async(std::launch::async,
                          [this] { return server_->ListenAndServe("127.0.0.1", 0); });
    for (int i = 0; i < 500 && server_->port() == 0; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_NE(server_->port(), 0);
    port_ = server_->port();
  }

  void TearDown() override {
    if (!server_) return;
    (void)server_->Shutdown(30s);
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
  const std::vector<std::string> bad = {
      "GARBAGE\r\n\r\n",
      "GET / HTTP/9.9\r\nHost: x\r\n\r\n",
      "GET / HTTP/1.1\r\nNo colon here\r\n\r\n",
      "GET relative/path HTTP/1.1\r\nHost: x\r\n\r\n",
      "GET / HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\nhello",
      "POST /echo HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
      std::string("GET /\0 HTTP/1.1\r\n\r\n", 19),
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
  for (int i = 0; i < 200 && slowStarted_ == 0; ++i) std::this_thread::sleep_for(5ms);
  // An idle kept-alive connection must not hold the drain up.
  std::thread idle([this] { (void)RawExchange(port_, "", 20s); });

  auto begin = std::chrono::steady_clock::now();
  auto r = server_->Shutdown(10s);
  EXPECT_TRUE(r);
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
  auto r = server_->Shutdown(100ms);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "context deadline exceeded");
  EXPECT_TRUE(server_->Shutdown(10s));
  EXPECT_EQ(slow.get().status, 200);
}

TEST(WireListen, APortInUseIsAListenError) {
  Router router;
  HttpServer first(router, ServerOptions{.ioThreads = 1, .minWorkers = 1});
  auto serving = std::async(std::launch::async, [&] { return first.ListenAndServe("127.0.0.1", 0); });
  for (int i = 0; i < 500 && first.port() == 0; ++i) std::this_thread::sleep_for(10ms);
  int port = first.port();
  ASSERT_NE(port, 0);

  HttpServer second(router, ServerOptions{.ioThreads = 1, .minWorkers = 1});
  auto r = second.ListenAndServe("127.0.0.1", port);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(),
            "listen tcp 127.0.0.1:" + std::to_string(port) + ": Address already in use");
  EXPECT_TRUE(second.Shutdown(1s));  // never listened: nothing to drain

  EXPECT_TRUE(first.Shutdown(5s));
  EXPECT_TRUE(serving.get());
}

}  // namespace
}  // namespace qel::http
