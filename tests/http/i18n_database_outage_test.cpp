// A real server process whose database stalls (a relay that holds every byte) or goes away
// (the relay closed). The language middleware runs on every request but OPTIONS, so this is
// where an outage shows first: each request must still be answered within one database
// deadline, a request that needs no database must be answered at once while many others wait,
// the waiting must hold no thread, and the server must serve normally once the database is back.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/server_db_test.hpp"
#include "support/server_process.hpp"
#include "support/tcp_relay.hpp"

namespace qel::test {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

struct Timed {
  HttpResult result;
  Clock::duration took{};
};

Timed timedCall(int port, std::string_view method, std::string_view target) {
  auto start = Clock::now();
  Timed t;
  t.result = HttpCall(port, method, target, {}, {}, std::chrono::seconds(20));
  t.took = Clock::now() - start;
  return t;
}

std::int64_t ms(Clock::duration d) { return std::chrono::duration_cast<milliseconds>(d).count(); }

class LanguageOutageTest : public ServerDbTest {
 protected:
  void SetUp() override {
    ServerDbTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    relay_ = std::make_unique<TcpRelay>(db().config().Port);
    ASSERT_TRUE(relay_->start());

    config::DatabaseConfig d = db().config();
    d.Port = relay_->port();  // the server reaches the database only through the relay
    port_ = FreePort();
    ServerProcessOptions o = serverOptions(port_, "language-outage-test-secret", d);
    // Short deadlines, so a stalled statement or connect fails within a second.
    for (const char* key : {"DB_CONNECT_TIMEOUT", "DB_READ_TIMEOUT", "DB_WRITE_TIMEOUT"}) {
      o.env[key] = "1s";
    }
    server_ = std::make_unique<ServerProcess>(o);
    ASSERT_TRUE(server_->WaitForPort(port_)) << server_->stderrText();
    ASSERT_TRUE(servesLanguagesWithin(std::chrono::seconds(5))) << server_->stderrText();
  }
  void TearDown() override {
    if (server_) server_->Terminate();
    relay_.reset();
    ServerDbTest::TearDown();
  }

  // True once /langs answers 200 with the seeded default language's message.
  bool servesLanguagesWithin(Clock::duration limit) {
    auto start = Clock::now();
    while (Clock::now() - start < limit) {
      HttpResult r = HttpCall(port_, "GET", "/api/v1/langs");
      if (r.status == 200 && r.body.find("\"count\":") != std::string::npos) return true;
      std::this_thread::sleep_for(milliseconds(100));
    }
    return false;
  }

  std::unique_ptr<TcpRelay> relay_;
  std::unique_ptr<ServerProcess> server_;
  int port_ = 0;
};

TEST_F(LanguageOutageTest, AStalledDatabaseCostsADeadlineAndHoldsNoThread) {
  const int threadsBefore = server_->threadCount();
  ASSERT_GT(threadsBefore, 0);
  relay_->pause();

  // More requests waiting for the database than the server has I/O threads.
  const int waitingCount = static_cast<int>(std::thread::hardware_concurrency()) + 16;
  std::vector<Timed> waiting(static_cast<size_t>(waitingCount));
  std::vector<std::thread> clients;
  for (Timed& w : waiting) {
    clients.emplace_back([this, &w] { w = timedCall(port_, "GET", "/api/v1/langs"); });
  }
  std::this_thread::sleep_for(milliseconds(200));

  // OPTIONS needs no database: answered at once while all of them wait.
  for (int i = 0; i < 3; ++i) {
    Timed options = timedCall(port_, "OPTIONS", "/api/v1/langs");
    EXPECT_EQ(options.result.status, 200) << options.result.error;
    EXPECT_LT(options.took, milliseconds(300)) << ms(options.took) << " ms";
  }
  const int threadsDuring = server_->threadCount();
  // The middleware's default-language lookup waits for one deadline, then the probe answers.
  Timed health = timedCall(port_, "GET", "/health");
  for (std::thread& t : clients) t.join();

  EXPECT_EQ(health.result.status, 200) << health.result.error;
  EXPECT_NE(health.result.body.find(R"("status":"ok")"), std::string::npos) << health.result.body;
  EXPECT_LT(health.took, milliseconds(2500)) << ms(health.took) << " ms";
  // Neither the language nor the list could be read: the list's failure, its message a key,
  // after two deadlines (the language, then the list), however many wait at once.
  for (const Timed& w : waiting) {
    EXPECT_EQ(w.result.status, 400) << w.result.error;
    EXPECT_EQ(w.result.body, R"({"message":"message_nok"})");
    EXPECT_LT(w.took, milliseconds(4000)) << ms(w.took) << " ms";
  }
  EXPECT_EQ(threadsDuring, threadsBefore) << "threads were started for the waiting requests";

  relay_->resume();
  EXPECT_TRUE(servesLanguagesWithin(std::chrono::seconds(5))) << server_->stderrText();
}

TEST_F(LanguageOutageTest, AGoneDatabaseIsAnsweredAtOnce) {
  relay_->stop();  // every session closed, and nothing listens any more
  struct Case {
    std::string target;
    int status;
    std::string body;  // "" when only the status is checked
  };
  const std::vector<Case> cases = {
      {"/health", 200, ""},
      {"/api/v1/langs", 400, R"({"message":"message_nok"})"},
      {"/api/v1/translations/reload", 500, R"({"message":"langs_not_loaded"})"},
      // The dictionary is served from memory; only its message lacks a language.
      {"/api/v1/translations?lang_id=1&scope=Backend", 200, ""},
      {"/api/v1/settings", 200, ""},
  };
  for (int round = 0; round < 3; ++round) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.target);
      Timed t = timedCall(port_, "GET", c.target);
      EXPECT_EQ(t.result.status, c.status) << t.result.error << t.result.body;
      if (!c.body.empty()) {
        EXPECT_EQ(t.result.body, c.body);
      }
      EXPECT_LT(t.took, milliseconds(500)) << ms(t.took) << " ms";
    }
  }
  HttpResult dictionary = HttpCall(port_, "GET", "/api/v1/translations?lang_id=1&scope=Backend");
  EXPECT_NE(dictionary.body.find(R"("message":"translations_loaded")"), std::string::npos)
      << dictionary.body;
  EXPECT_NE(dictionary.body.find(R"("message_ok":)"), std::string::npos) << dictionary.body;

  ASSERT_TRUE(relay_->start());
  EXPECT_TRUE(servesLanguagesWithin(std::chrono::seconds(5))) << server_->stderrText();
}

}  // namespace
}  // namespace qel::test
