// Two real server processes on one database: a translation reload on one reaches the other
// within two seconds, and an instance that cannot reach the database keeps serving its old
// texts and catches up once the database is back.
#include <gtest/gtest.h>

#include <atomic>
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

constexpr std::string_view kTranslations = "/api/v1/translations?lang_id=1&scope=Backend";

struct Instance {
  int port = 0;
  std::unique_ptr<ServerProcess> process;
};

class TranslationFleetTest : public ServerDbTest {
 protected:
  void SetUp() override {
    ServerDbTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    relay_ = std::make_unique<TcpRelay>(db().config().Port);
    ASSERT_TRUE(relay_->start());
    start(a_, db().config().Port);
    start(b_, relay_->port());  // b reaches the database only through the relay
  }
  void TearDown() override {
    for (Instance* i : {&a_, &b_}) {
      if (i->process) i->process->Terminate();
    }
    relay_.reset();
    ServerDbTest::TearDown();
  }

  void start(Instance& inst, int dbPort) {
    config::DatabaseConfig d = db().config();
    d.Port = dbPort;
    inst.port = FreePort();
    inst.process = std::make_unique<ServerProcess>(
        serverOptions(inst.port, "translation-fleet-test-secret", d));
    ASSERT_TRUE(inst.process->WaitForPort(inst.port)) << inst.process->stderrText();
  }

  void setText(std::string_view text) {
    ASSERT_TRUE(db().exec("UPDATE qel_translations SET data = '" + std::string(text) +
                          "' WHERE lang_id = 1 AND `key` = 'langs_loaded'"));
  }

  // How long until `inst` answers with `text`, or nullopt when it did not within `limit`.
  std::optional<Clock::duration> waitForText(const Instance& inst, std::string_view text,
                                             Clock::duration limit) {
    auto start = Clock::now();
    while (Clock::now() - start < limit) {
      HttpResult r = HttpCall(inst.port, "GET", kTranslations);
      if (r.status == 200 && r.body.find(text) != std::string::npos) return Clock::now() - start;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
  }

  std::unique_ptr<TcpRelay> relay_;
  Instance a_, b_;
};

TEST_F(TranslationFleetTest, AReloadOnOneInstanceReachesTheOtherWithinTwoSeconds) {
  setText("fleet text one");
  HttpResult reload = HttpCall(a_.port, "GET", "/api/v1/translations/reload");
  ASSERT_EQ(reload.status, 200) << reload.body << reload.error << a_.process->stderrText();
  HttpResult onA = HttpCall(a_.port, "GET", kTranslations);
  EXPECT_NE(onA.body.find("fleet text one"), std::string::npos) << onA.body;

  auto reached = waitForText(b_, "fleet text one", std::chrono::seconds(2));
  ASSERT_TRUE(reached) << "the reload did not reach the second instance\n"
                       << b_.process->stderrText();
}

TEST_F(TranslationFleetTest, AnInstanceCutOffFromTheDatabaseServesOldTextsAndCatchesUp) {
  setText("before the outage");
  ASSERT_EQ(HttpCall(a_.port, "GET", "/api/v1/translations/reload").status, 200);
  ASSERT_TRUE(waitForText(b_, "before the outage", std::chrono::seconds(2)));

  relay_->stop();
  setText("after the outage");
  HttpResult reload = HttpCall(a_.port, "GET", "/api/v1/translations/reload");
  ASSERT_EQ(reload.status, 200) << reload.error << a_.process->stderrText();
  // The failing checks run beside the requests: b answers at once, with the texts it has.
  for (int i = 0; i < 6; ++i) {
    auto start = Clock::now();
    HttpResult r = HttpCall(b_.port, "GET", kTranslations);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_EQ(r.status, 200);
    EXPECT_NE(r.body.find("before the outage"), std::string::npos) << r.body;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }

  ASSERT_TRUE(relay_->start());
  EXPECT_TRUE(waitForText(b_, "after the outage", std::chrono::seconds(5)))
      << b_.process->stderrText();
  std::string logs = b_.process->stdoutText() + b_.process->stderrText();
  EXPECT_NE(logs.find("translation version check failed"), std::string::npos) << logs;
}

// The reload is public: fifty anonymous calls at once and in a row share reads, and the fleet's
// version moves at most once a second however many arrive; each still answers with fresh rows.
TEST_F(TranslationFleetTest, ABurstOfReloadsBumpsTheVersionAtMostOnceASecond) {
  auto version = [&]() -> std::uint64_t {
    auto row = db().pool().queryOne("SELECT version FROM qel_translation_version WHERE id = 1");
    return row ? row->u64(0) : 0;
  };
  setText("burst text");
  const std::uint64_t before = version();
  auto start = Clock::now();
  std::vector<std::thread> callers;
  std::atomic<int> ok{0};
  for (int t = 0; t < 10; ++t) {
    callers.emplace_back([&] {
      for (int i = 0; i < 5; ++i) {
        if (HttpCall(a_.port, "GET", "/api/v1/translations/reload").status == 200) ++ok;
      }
    });
  }
  for (std::thread& t : callers) t.join();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start);
  EXPECT_EQ(ok.load(), 50) << a_.process->stderrText();
  const std::uint64_t bumps = version() - before;
  EXPECT_GE(bumps, 1u);
  EXPECT_LE(bumps, static_cast<std::uint64_t>(seconds.count()) + 2) << "in " << seconds.count() << " s";
  EXPECT_NE(HttpCall(a_.port, "GET", kTranslations).body.find("burst text"), std::string::npos);
}

}  // namespace
}  // namespace qel::test
