// The pool when the server goes away: killed sessions, a server that is down at start-up and
// comes up later, and a restart in the middle of a run. A small TCP relay in front of the test
// server plays the part of the server going down and up, or hanging.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <iostream>
#include <string_view>
#include <thread>
#include <vector>

#include "core/client_errors.hpp"
#include "core/log.hpp"
#include "db/init.hpp"
#include "db/pool.hpp"
#include "support/tcp_relay.hpp"
#include "support/test_db.hpp"

namespace qel::db {
namespace {

using namespace std::chrono_literals;
using testing::DbTest;

using Relay = test::TcpRelay;

template <class T>
Result<void> outcome(const Result<T>& r) {
  if (!r) return Fail(r.error());
  return {};
}

class RecoveryTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(db().exec("CREATE TABLE IF NOT EXISTS recovery_rows (id int PRIMARY KEY "
                          "AUTO_INCREMENT, v int); TRUNCATE TABLE recovery_rows"));
  }
  // Kills every session of the suite's database except the administrative one.
  void killSessions() {
    auto admin = Pool::Open(db().config());
    ASSERT_TRUE(admin);
    auto ids = (*admin)->query(
        "SELECT ID FROM information_schema.PROCESSLIST WHERE DB = ? AND ID <> CONNECTION_ID()",
        {db().name()});
    ASSERT_TRUE(ids);
    for (const Row& r : *ids) (void)(*admin)->exec("KILL CONNECTION ?", {r.u64(0)});
  }
  // Calls within the backoff after a failed connect fail at once; the first call after it
  // connects. Retries `call` until it succeeds or 5 s have passed.
  template <class Call>
  static auto onceConnected(Call call) {
    auto until = std::chrono::steady_clock::now() + 5s;
    auto r = call();
    while (!r && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(20ms);
      r = call();
    }
    return r;
  }
  std::int64_t rowCount(Pool& p) {
    auto r = p.queryOne("SELECT COUNT(*) FROM recovery_rows");
    return r ? r->i64(0) : -1;
  }
};

TEST_F(RecoveryTest, KilledIdleSessionsAreReplacedWithoutFailingCallers) {
  config::DatabaseConfig cfg = db().config();
  auto p = Pool::Open(cfg);
  ASSERT_TRUE(p);
  Pool& pool = **p;
  std::vector<std::thread> warm;
  for (int i = 0; i < 3; ++i) warm.emplace_back([&] { EXPECT_TRUE(pool.query("SELECT SLEEP(0.1)")); });
  for (auto& t : warm) t.join();
  ASSERT_EQ(pool.stats().idle, 3);

  killSessions();
  std::this_thread::sleep_for(100ms);
  auto q = pool.query("SELECT 1");
  EXPECT_TRUE(q) << q.error().text();
  auto ins = pool.exec("INSERT INTO recovery_rows (v) VALUES (?)", {std::int64_t{1}});
  ASSERT_TRUE(ins) << ins.error().text();
  EXPECT_EQ(rowCount(pool), 1);  // written exactly once
}

TEST_F(RecoveryTest, AReadCutOffMidStatementIsRetriedOnAFreshSession) {
  auto p = Pool::Open(db().config());
  ASSERT_TRUE(p);
  Pool& pool = **p;
  std::thread killer([&] {
    std::this_thread::sleep_for(300ms);
    killSessions();
  });
  auto start = std::chrono::steady_clock::now();
  auto r = pool.queryOne("SELECT SLEEP(1), 7");
  killer.join();
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->i64(1), 7);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 1200ms);  // it ran twice
}

TEST_F(RecoveryTest, ServerDownAtStartUpThenUp) {
  Relay relay(static_cast<int>(db().config().Port));
  config::DatabaseConfig cfg = db().config();
  cfg.Port = relay.port();
  std::vector<std::string> lines;
  log::SetSink([&](std::string_view r) { lines.emplace_back(r); });
  std::unique_ptr<Pool> pool = InitDB(cfg);
  log::ResetSink();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("ERROR ⚠️ No connection to database was possible to establish "
                          "error=\"failed to connect to database: "),
            std::string::npos)
      << lines[0];
  EXPECT_FALSE(pool->everConnected());

  auto down = pool->query("SELECT 1");
  ASSERT_FALSE(down);
  EXPECT_TRUE(down.error().is(ErrNoDatabase));
  auto tx = pool->transaction([](Pool::Tx&) -> Result<void> { return {}; });
  EXPECT_FALSE(tx);
  EXPECT_EQ(pool->stats().open, 0);

  ASSERT_TRUE(relay.start());
  auto up = onceConnected([&] { return pool->queryOne("SELECT 41 + 1"); });
  ASSERT_TRUE(up) << up.error().text();
  EXPECT_EQ(up->i64(0), 42);
  EXPECT_TRUE(pool->everConnected());
}

TEST_F(RecoveryTest, ARestartCostsNoCallerAnError) {
  Relay relay(static_cast<int>(db().config().Port));
  ASSERT_TRUE(relay.start());
  config::DatabaseConfig cfg = db().config();
  cfg.Port = relay.port();
  cfg.MaxOpenConns = 8;
  cfg.MaxIdleConns = 8;
  auto opened = Pool::Open(cfg);
  ASSERT_TRUE(opened) << opened.error().text();
  Pool& pool = **opened;

  // Writers and readers run through the restart; while the server is down calls may fail,
  // but after it is back every call succeeds and no write is doubled.
  std::atomic<bool> stopping{false};
  std::atomic<int> writes{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w) {
    workers.emplace_back([&] {
      while (!stopping) {
        if (pool.exec("INSERT INTO recovery_rows (v) VALUES (1)")) ++writes;
        (void)pool.query("SELECT COUNT(*) FROM recovery_rows");
      }
    });
  }
  std::this_thread::sleep_for(200ms);
  relay.stop();
  std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(relay.start());
  std::this_thread::sleep_for(200ms);
  stopping = true;
  for (auto& t : workers) t.join();

  ASSERT_TRUE(onceConnected([&] { return pool.query("SELECT 1"); }));
  for (int i = 0; i < 20; ++i) {
    auto r = pool.query("SELECT 1");
    EXPECT_TRUE(r) << r.error().text();
  }
  // A write that failed may have reached the server (the connection died mid-statement), but a
  // write reported as done is never lost and never doubled by a retry.
  std::int64_t rows = rowCount(pool);
  EXPECT_GE(rows, writes.load());
  EXPECT_LE(rows, writes.load() + 4);
}

// The database down for 3 s under load: one connect attempt at a time, spaced by a backoff
// that doubles from 50 ms to 1 s, while every other call that needs a connection fails at once
// as the database-unavailable error; the first attempt after the server is back ends it.
TEST_F(RecoveryTest, AnOutageUnderLoadCostsAFewConnectAttemptsNotOnePerCall) {
  Relay relay(static_cast<int>(db().config().Port));
  ASSERT_TRUE(relay.start());
  config::DatabaseConfig cfg = db().config();
  cfg.Port = relay.port();
  cfg.MaxIdleConns = 32;
  auto opened = Pool::Open(cfg);
  ASSERT_TRUE(opened) << opened.error().text();
  Pool& pool = **opened;

  using Clock = std::chrono::steady_clock;
  std::atomic<bool> stopping{false}, down{false};
  std::atomic<int> failedWhileDown{0}, slowFailures{0}, otherErrors{0};
  std::vector<std::thread> callers;
  for (int w = 0; w < 32; ++w) {
    callers.emplace_back([&] {
      while (!stopping) {
        auto start = Clock::now();
        auto r = pool.query("SELECT 1");
        if (r || !down) continue;
        if (!r.error().is(ErrNoDatabase)) ++otherErrors;
        ++failedWhileDown;
        if (Clock::now() - start > 200ms) ++slowFailures;
      }
    });
  }
  std::this_thread::sleep_for(500ms);
  int before = relay.accepted();
  down = true;
  relay.cut();
  std::this_thread::sleep_for(3s);
  int attempts = relay.accepted() - before;
  relay.mend();
  auto mended = Clock::now();
  bool back = false;
  while (!back && Clock::now() - mended < 10s) {
    back = static_cast<bool>(pool.query("SELECT 1"));
    if (!back) std::this_thread::sleep_for(10ms);
  }
  auto recovery = Clock::now() - mended;
  down = false;
  std::this_thread::sleep_for(300ms);
  stopping = true;
  for (auto& t : callers) t.join();

  std::cout << "connect attempts during a 3 s outage under load: " << attempts
            << ", calls failed: " << failedWhileDown << ", first success "
            << std::chrono::duration_cast<std::chrono::milliseconds>(recovery).count()
            << " ms after the server was back\n";
  EXPECT_LT(attempts, 100);
  EXPECT_GE(attempts, 3);  // it kept trying through the outage
  EXPECT_EQ(otherErrors, 0);
  // Only the calls caught in a connect attempt wait for it; the rest fail at once.
  EXPECT_GT(failedWhileDown, 10 * attempts);
  EXPECT_LT(slowFailures * 10, failedWhileDown.load());
  ASSERT_TRUE(back);
  EXPECT_LT(recovery, 3s);  // the backoff is at most 1 s
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(pool.query("SELECT 1"));
}

// A server that accepts connections but stops answering: every call ends within its time-out
// as the database-unavailable error (500), and the pool works again once the server answers.
TEST_F(RecoveryTest, AServerThatStopsAnsweringCostsOneTimeOutPerCall) {
  Relay relay(static_cast<int>(db().config().Port));
  ASSERT_TRUE(relay.start());
  config::DatabaseConfig cfg = db().config();
  cfg.Port = relay.port();
  cfg.ReadTimeout = 1s;
  cfg.WriteTimeout = 1s;
  cfg.ConnectTimeout = 1s;
  auto opened = Pool::Open(cfg);
  ASSERT_TRUE(opened) << opened.error().text();
  Pool& pool = **opened;
  ASSERT_TRUE(pool.query("SELECT 1"));

  relay.pause();
  struct Call {
    std::string_view name;
    std::function<Result<void>()> run;
    bool waits;  // false: it may fall within the backoff after the failed connect
  };
  const Call calls[] = {
      // on the idle session, then on a new session whose handshake never comes
      {"read on an open session", [&] { return outcome(pool.query("SELECT 1")); }, true},
      {"read on a new session", [&] { return outcome(pool.query("SELECT 2")); }, true},
      {"write", [&] { return outcome(pool.exec("INSERT INTO recovery_rows (v) VALUES (1)")); },
       false},
      {"transaction",
       [&] {
         return pool.transaction([](Pool::Tx& tx) -> Result<void> {
           QEL_TRY_VOID(tx.exec("INSERT INTO recovery_rows (v) VALUES (2)"));
           return {};
         });
       },
       false},
  };
  for (const Call& call : calls) {
    auto start = std::chrono::steady_clock::now();
    Result<void> r = call.run();
    auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(r) << call.name;
    EXPECT_TRUE(r.error().is(ErrNoDatabase)) << call.name << ": " << r.error().text();
    EXPECT_EQ(GetErrorStatus(r.error()), 500) << call.name;
    // one time-out, never a second one spent on a retry
    if (call.waits) {
      EXPECT_GE(took, 900ms) << call.name;
    }
    EXPECT_LT(took, 1900ms) << call.name;
  }
  EXPECT_EQ(pool.stats().open, 0);  // every stalled session was dropped

  relay.resume();
  auto back = onceConnected([&] { return pool.queryOne("SELECT 40 + 2"); });
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(back->i64(0), 42);
  EXPECT_EQ(rowCount(pool), 0);  // nothing stalled was written
}

// With every connection busy, a caller waits for a free one only until the deadline.
TEST_F(RecoveryTest, WaitingForAFreeConnectionHasADeadline) {
  config::DatabaseConfig cfg = db().config();
  cfg.MaxOpenConns = 1;
  cfg.PoolWaitTimeout = 300ms;
  auto opened = Pool::Open(cfg);
  ASSERT_TRUE(opened) << opened.error().text();
  Pool& pool = **opened;

  std::atomic<bool> holding{false};
  std::thread holder([&] {
    (void)pool.transaction([&](Pool::Tx& tx) -> Result<void> {
      holding = true;
      QEL_TRY_VOID(tx.query("SELECT SLEEP(1.5)"));
      return {};
    });
  });
  while (!holding) std::this_thread::sleep_for(5ms);

  auto start = std::chrono::steady_clock::now();
  auto r = pool.query("SELECT 1");
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(ErrNoDatabase)) << r.error().text();
  EXPECT_GE(took, 280ms);
  EXPECT_LT(took, 1200ms);
  EXPECT_EQ(pool.stats().waiting, 0);
  EXPECT_EQ(pool.stats().open, 1);  // the busy one is still counted, and nothing more opened

  holder.join();
  auto after = pool.queryOne("SELECT 7");
  ASSERT_TRUE(after) << after.error().text();
  EXPECT_EQ(after->i64(0), 7);
}

}  // namespace
}  // namespace qel::db
