// LOG_FORMAT=json in the real program: every line it writes is one JSON object with time, level
// and instance; the access lines carry the request id that the answer sends as X-Request-ID.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/server_db_test.hpp"
#include "support/server_process.hpp"

namespace qel::test {
namespace {

namespace json = boost::json;

// Splits the captured output into one object per line. A line that does not parse fails the test
// but does not stop it, so the remaining lines are still checked.
std::vector<json::object> parseLines(const std::string& text) {
  std::vector<json::object> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    // With an error code parse reports bad input here instead of throwing.
    json::error_code ec;
    json::value v = json::parse(line, ec);
    EXPECT_FALSE(ec) << "not JSON: " << line;
    if (ec || !v.is_object()) continue;
    out.push_back(v.as_object());
  }
  return out;
}

// Starts the server as a child process with JSON logging and a fixed instance name, which the test
// then looks for in its output.
class JsonLogTest : public ServerDbTest {
 protected:
  void SetUp() override {
    ServerDbTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    port_ = FreePort();
    ServerProcessOptions o = serverOptions(port_, "json-log-test-secret");
    // The environment is handed over when the process is created, so both settings must be in
    // place before that.
    o.env["LOG_FORMAT"] = "json";
    o.env["INSTANCE_ID"] = "backoffice-a";
    server_ = std::make_unique<ServerProcess>(o);
    ASSERT_TRUE(server_->WaitForPort(port_)) << server_->stderrText();
  }
  void TearDown() override {
    // The server goes before the base class tears down the database it works on. The pointer is
    // null when SetUp stopped early.
    if (server_) server_->Terminate();
    ServerDbTest::TearDown();
  }

  int port_ = 0;
  std::unique_ptr<ServerProcess> server_;
};

TEST_F(JsonLogTest, AccessAndServerLinesAreJsonWithTheRequestIdSentBack) {
  // An id of letters, digits, dots, dashes and underscores is kept and sent back as it is.
  HttpResult kept = HttpCall(port_, "GET", "/api/v1/langs", {{"X-Request-ID", "client-42.a_b"}});
  EXPECT_EQ(kept.status, 200);
  EXPECT_EQ(kept.header("X-Request-ID"), "client-42.a_b");
  // A quote and angle brackets make the client's id unacceptable, so a new one of 32 characters
  // takes its place.
  HttpResult replaced = HttpCall(port_, "GET", "/api/v1/langs", {{"X-Request-ID", "a\"b<c>"}});
  std::string made = replaced.header("X-Request-ID");
  EXPECT_EQ(made.size(), 32u) << made;
  // A request that matches no route gets an id as well.
  HttpResult none = HttpCall(port_, "GET", "/api/v1/no-such-route");
  EXPECT_EQ(none.header("X-Request-ID").size(), 32u);
  // A path that is not valid UTF-8 still makes a valid line.
  RawExchange(port_, "GET /caf\xc3 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");

  // The output is read only once the process has ended, so no line is missing or half written.
  ASSERT_TRUE(server_->Terminate());
  std::vector<json::object> out = parseLines(server_->stdoutText());
  std::vector<json::object> err = parseLines(server_->stderrText());
  // Without this, an empty log would pass the loop below with nothing checked.
  ASSERT_FALSE(err.empty());
  bool sawStart = false;
  for (const json::object& o : err) {
    EXPECT_EQ(o.at("instance").as_string(), "backoffice-a");
    if (o.at("msg").as_string().starts_with("Starting server on")) sawStart = true;
  }
  EXPECT_TRUE(sawStart) << server_->stderrText();

  bool sawKept = false, sawMade = false;
  for (const json::object& o : out) {
    EXPECT_EQ(o.at("instance").as_string(), "backoffice-a");
    EXPECT_TRUE(o.contains("time") && o.contains("level"));
    // Lines that carry no request id are held only to the common fields.
    if (!o.contains("request_id")) continue;
    if (o.at("request_id").as_string() == "client-42.a_b") {
      sawKept = true;
      EXPECT_EQ(o.at("route").as_string(), "/api/v1/langs");
      EXPECT_EQ(o.at("status").as_int64(), 200);
      EXPECT_EQ(o.at("method").as_string(), "GET");
    }
    if (o.at("request_id").as_string() == made) sawMade = true;
  }
  // The checks inside the loop run only for lines that are found, so these flags prove that both
  // access lines were written.
  EXPECT_TRUE(sawKept) << server_->stdoutText();
  EXPECT_TRUE(sawMade) << server_->stdoutText();
}

}  // namespace
}  // namespace qel::test
