// The /metrics listener of the real program: its own port, the Prometheus text format, route
// patterns (never raw paths) as labels, the gauges of the pool and the translation store.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/server_db_test.hpp"
#include "support/server_process.hpp"

namespace qel::test {
namespace {

// Each test starts its own server process with one port for the API and another for metrics, over
// the database that the base fixture prepares. A test sends traffic to port_ and reads the effect
// through scrape(). The counters begin anew with each process, so exact values such as 2 can be
// expected.
class MetricsListenerTest : public ServerDbTest {
 protected:
  void SetUp() override {
    ServerDbTest::SetUp();
    // A failed ASSERT or a skip in the base SetUp only leaves that function, so without this check
    // a server would be started over a database that is not ready.
    if (IsSkipped() || HasFatalFailure()) return;
    port_ = FreePort();
    metricsPort_ = FreePort();
    ServerProcessOptions o = serverOptions(port_, "metrics-test-secret");
    o.env["METRICS_PORT"] = std::to_string(metricsPort_);
    server_ = std::make_unique<ServerProcess>(o);
    ASSERT_TRUE(server_->WaitForPort(port_)) << server_->stderrText();
    ASSERT_TRUE(server_->WaitForPort(metricsPort_)) << server_->stderrText();
  }
  void TearDown() override {
    // server_ is null when SetUp returned early. The program is stopped before the base fixture
    // takes its database down.
    if (server_) server_->Terminate();
    ServerDbTest::TearDown();
  }

  std::string scrape() {
    HttpResult r = HttpCall(metricsPort_, "GET", "/metrics");
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.header("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
    return r.body;
  }

  int port_ = 0, metricsPort_ = 0;
  std::unique_ptr<ServerProcess> server_;
};

TEST_F(MetricsListenerTest, CountsRequestsByRoutePatternMethodAndStatus) {
  // Two equal calls must give a counter of 2. Histogram buckets are cumulative, so the +Inf bucket
  // equals the duration count, also 2.
  ASSERT_EQ(HttpCall(port_, "GET", "/api/v1/langs").status, 200);
  ASSERT_EQ(HttpCall(port_, "GET", "/api/v1/langs").status, 200);
  HttpCall(port_, "GET", "/pl/products/987654321");
  // An unknown method is counted as OTHER, so a client cannot add label values by inventing
  // methods.
  HttpCall(port_, "FOO", "/api/v1/langs");
  std::string text = scrape();
  EXPECT_NE(text.find(R"(qel_http_requests_total{route="/api/v1/langs",method="GET",status="200"} 2)"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(R"(method="OTHER",status="405")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"(qel_http_request_duration_seconds_bucket{route="/api/v1/langs",le="+Inf"} 2)"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(R"(qel_http_request_duration_seconds_count{route="/api/v1/langs"} 2)"),
            std::string::npos);
  // The raw path of a wildcard route never becomes a label.
  EXPECT_EQ(text.find("987654321"), std::string::npos) << text;
  EXPECT_EQ(text.find("FOO"), std::string::npos);
}

TEST_F(MetricsListenerTest, ShowsThePoolTheWorkersAndTheTranslationStore) {
  std::string text = scrape();
  // The trailing space in a name ties the match to a sample line and keeps a longer metric name
  // from matching.
  for (std::string_view name :
       {"# TYPE qel_db_connections_open gauge", "qel_db_connections_in_use ",
        "qel_db_connections_idle ", "qel_db_connection_waits ", "qel_lane_bcrypt_queued ", "qel_lane_outgoing_busy ",
        "qel_translations_version ", "qel_translations_last_load_timestamp_seconds ",
        "# TYPE qel_outgoing_calls_total counter"}) {
    EXPECT_NE(text.find(name), std::string::npos) << name << "\n" << text;
  }
  // The newline makes this match exactly the value 0, which would mean that no load was recorded.
  EXPECT_EQ(text.find("qel_translations_last_load_timestamp_seconds 0\n"), std::string::npos);
}

TEST_F(MetricsListenerTest, ServesOnlyGetMetricsAndOnlyOnItsOwnPort) {
  EXPECT_EQ(HttpCall(metricsPort_, "POST", "/metrics").status, 405);
  EXPECT_EQ(HttpCall(metricsPort_, "GET", "/").status, 404);
  HttpResult onApi = HttpCall(port_, "GET", "/metrics");
  EXPECT_EQ(onApi.body.find("qel_http_requests_total"), std::string::npos);
  // A request head that never ends does not hold the listener for the next scraper.
  std::string partial = RawExchange(metricsPort_, "GET /metrics HTTP/1.1\r\nHost: x\r\n",
                                    std::chrono::milliseconds(200));
  EXPECT_TRUE(partial.empty());
  // The checks inside scrape() are the assertion here: a full answer must still come after the
  // unfinished request.
  scrape();
}

}  // namespace
}  // namespace qel::test
