// The outer layers in their production order: recovery, access logger, CORS.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <algorithm>
#include <regex>

#include "api/server.hpp"
#include "http/access_log.hpp"
#include "http/recover.hpp"
#include "support/http_call.hpp"

namespace qel::api {
namespace {

using test::CallRouter;
using test::Header;
using test::JsonBody;
using test::Req;

// Sends requests through the outer layers around a few sample routes that succeed, return an error
// or throw. SetUp registers the layers from the outside in: recovery, access logger, CORS, then a
// counter that stands for everything below CORS. Log lines and the counter are kept in the
// fixture, so a test can tell from them how far a request got and whether it was logged.
// Registration order matters, since each layer only wraps what is registered after it.
class OuterLayers : public ::testing::Test {
 protected:
  void SetUp() override {
    router_.setErrorHandler(customErrorHandler);
    router_.use(http::Recover());
    router_.use(http::AccessLogger([this](std::string_view line) { lines_.emplace_back(line); }));
    // Sits below the logger, so a preflight request answered here is still logged, but above the
    // counter, which it never reaches.
    router_.use(CORSMiddleware());
    router_.use([this](http::Context& c) -> Task<Result<void>> {
      ++innerCalls_;
      co_return co_await c.next();
    });
    router_.get("/ok", [](http::Context& c) -> Result<void> {
      c.json(boost::json::object{{"a", 1}});
      return {};
    });
    // A throw unwinds through the logger, while the returned failure of /fail passes back through
    // it as a value. That difference decides whether a line is written.
    router_.get("/throw", [](http::Context&) -> Result<void> {
      throw std::runtime_error("handler exploded");
    });
    router_.get("/throw-http", [](http::Context&) -> Result<void> {
      throw Error::Http(409, "conflict thrown");
    });
    router_.get("/fail", [](http::Context&) -> Result<void> { return Fail(Error("db down")); });
    router_.get("/langs", [](http::Context& c) -> Result<void> {
      c.send("[]");
      return {};
    });
  }

  static void expectCors(const http::Response& res) {
    EXPECT_EQ(Header(res, "Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(Header(res, "Access-Control-Allow-Methods"), "GET, POST, PUT, DELETE, OPTIONS");
    EXPECT_EQ(Header(res, "Access-Control-Allow-Headers"), "Content-Type, Authorization");
  }

  http::Router router_;
  std::vector<std::string> lines_;
  int innerCalls_ = 0;
};

TEST_F(OuterLayers, OptionsIsAnsweredByCorsOnAnyPathAndNothingBelowRuns) {
  for (const char* path : {"/ok", "/nowhere/at/all", "/api/v1/restricted/x", "*"}) {
    auto res = CallRouter(router_, Req("OPTIONS", path));
    EXPECT_EQ(res.status, 200) << path;
    EXPECT_EQ(res.body, "OK") << path;
    expectCors(res);
  }
  // CORS answers without calling next(), so the counter stays at zero even for /ok, which has a
  // route.
  EXPECT_EQ(innerCalls_, 0);
  EXPECT_EQ(lines_.size(), 4u);  // the access logger still sees them
}

TEST_F(OuterLayers, CorsHeadersStayOnSuccessAndErrorAnswers) {
  expectCors(CallRouter(router_, Req("GET", "/ok")));
  // /langs is registered for GET only, so the router itself makes this error; the CORS headers
  // must be on it as well.
  auto notAllowed = CallRouter(router_, Req("POST", "/langs"));
  EXPECT_EQ(notAllowed.status, 405);
  EXPECT_EQ(Header(notAllowed, "Allow"), "GET, HEAD");
  EXPECT_EQ(JsonBody(notAllowed), boost::json::parse(R"({"error":"Method Not Allowed"})"));
  expectCors(notAllowed);
  auto failed = CallRouter(router_, Req("GET", "/fail"));
  EXPECT_EQ(failed.status, 500);
  expectCors(failed);
}

TEST_F(OuterLayers, ThrownFailuresAreAnsweredByTheErrorHandlerWithoutAnAccessLine) {
  auto res = CallRouter(router_, Req("GET", "/throw"));
  EXPECT_EQ(res.status, 500);
  EXPECT_EQ(JsonBody(res), boost::json::parse(R"({"error":"handler exploded"})"));
  auto http = CallRouter(router_, Req("GET", "/throw-http"));
  EXPECT_EQ(http.status, 409);
  // Both exceptions passed the logger before it could write, so neither request left a line.
  EXPECT_TRUE(lines_.empty());
  // The process goes on: the next request is served and logged.
  EXPECT_EQ(CallRouter(router_, Req("GET", "/ok")).status, 200);
  EXPECT_EQ(lines_.size(), 1u);
}

TEST_F(OuterLayers, AccessLogLineCarriesTheSentStatusAndTheError) {
  (void)CallRouter(router_, Req("GET", "/ok?secret=1").ip("10.1.2.3"));
  (void)CallRouter(router_, Req("POST", "/langs"));
  (void)CallRouter(router_, Req("GET", "/fail"));
  (void)CallRouter(router_, Req("GET", "/missing%0d%0aforged"));
  // Must stop the test on a mismatch, because the lines are indexed below.
  ASSERT_EQ(lines_.size(), 4u);
  // The query is left out of the logged path: /ok?secret=1 appears as /ok.
  const std::regex ok(R"(^\[\d\d:\d\d:\d\d\] 10\.1\.2\.3 200 - [0-9.]+(ns|µs|ms|s) GET /ok\n$)");
  EXPECT_TRUE(std::regex_match(lines_[0], ok)) << lines_[0];
  EXPECT_NE(lines_[1].find(" 405 - "), std::string::npos) << lines_[1];
  // The error text comes last on the line, after the path; a successful request ends with the
  // path.
  EXPECT_TRUE(lines_[1].ends_with("POST /langs Method Not Allowed\n")) << lines_[1];
  EXPECT_NE(lines_[2].find(" 500 - "), std::string::npos) << lines_[2];
  EXPECT_TRUE(lines_[2].ends_with("GET /fail db down\n")) << lines_[2];
  // One line per request, whatever the path holds.
  EXPECT_EQ(std::count(lines_[3].begin(), lines_[3].end(), '\n'), 1) << lines_[3];
}

TEST(AccessLog, LatencyFormat) {
  using namespace std::chrono;
  // The unit follows the size: below a microsecond whole nanoseconds, then one decimal for
  // microseconds and three for milliseconds and seconds. So 12345 ns is 12.345 µs and prints as
  // 12.3µs.
  EXPECT_EQ(http::FormatLatency(nanoseconds(850)), "850ns");
  EXPECT_EQ(http::FormatLatency(nanoseconds(12345)), "12.3µs");
  EXPECT_EQ(http::FormatLatency(microseconds(1234)), "1.234ms");
  EXPECT_EQ(http::FormatLatency(milliseconds(2500)), "2.500s");
}

}  // namespace
}  // namespace qel::api
