// The awaitable pool against the real test server, driven the way the I/O threads drive it:
// many coroutines on one event loop. Waiting for the server or for a free connection must leave
// the loop free for the others; the retry rules, deadlines and time-outs hold on this path; and
// a loop destroyed with calls still suspended in the pool leaves the pool whole.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

#include <atomic>
#include <chrono>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "db/pool.hpp"
#include "support/pause.hpp"
#include "support/tcp_relay.hpp"
#include "support/test_db.hpp"

namespace qel::db {
namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;
using testing::DbTest;
using test::Pause;

std::string describe(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return ex.what();
  } catch (...) {
    return "unknown exception";
  }
}

std::chrono::milliseconds msSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

// Coroutines on one event loop in the test's thread, run together to their end. A ticker runs
// beside them and measures the longest the loop went without a turn: a call that parked the
// thread (a blocking read, a lock held across a wait) shows up there.
class OneLoop {
 public:
  template <class F>
  void spawn(F f) {
    ++pending_;
    asio::co_spawn(ioc_, std::move(f), [this](std::exception_ptr e) {
      if (e) ADD_FAILURE() << "coroutine ended by exception: " << describe(e);
      --pending_;
    });
  }
  // Runs every spawned coroutine to its end; returns the longest gap between ticks.
  std::chrono::milliseconds run() {
    asio::co_spawn(
        ioc_,
        [this]() -> Task<void> {
          auto last = Clock::now();
          while (pending_ > 0) {
            co_await Pause(5ms);
            maxGap_ = std::max(maxGap_, msSince(last));
            last = Clock::now();
          }
        },
        asio::detached);
    ioc_.run();
    return maxGap_;
  }

 private:
  asio::io_context ioc_{1};
  int pending_ = 0;
  std::chrono::milliseconds maxGap_{0};
};

// Generous for the sanitizer build; a statement waited for in the thread takes 200 ms or more.
constexpr auto kLoopStayedFree = 150ms;

class AsyncPoolTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(db().exec("CREATE TABLE IF NOT EXISTS async_rows (id int NOT NULL "
                          "AUTO_INCREMENT PRIMARY KEY, v int NOT NULL); TRUNCATE TABLE async_rows"));
  }
  config::DatabaseConfig configWith(std::int64_t maxOpen, config::Duration poolWait = 10s) {
    config::DatabaseConfig cfg = db().config();
    cfg.MaxOpenConns = maxOpen;
    cfg.MaxIdleConns = maxOpen;
    cfg.PoolWaitTimeout = poolWait;
    return cfg;
  }
  std::unique_ptr<Pool> open(const config::DatabaseConfig& cfg) {
    auto p = Pool::Open(cfg);
    EXPECT_TRUE(p) << p.error().text();
    return p ? std::move(*p) : Pool::Lazy(cfg);
  }
  std::int64_t rowCount() {
    auto r = db().pool().queryOne("SELECT COUNT(*) FROM async_rows");
    return r ? r->i64(0) : -1;
  }
  // Kills the session of this suite's database running exactly `sql` once it shows in the
  // process list; its id.
  static Task<std::uint64_t> killWhenRunning(std::string sql) {
    Pool& admin = db().pool();
    for (int i = 0; i < 250; ++i) {
      auto found = co_await admin.queryAsync(
          // Executing, not being prepared: a statement cut off while it is prepared has not
          // run, and may rightly be run again.
          "SELECT ID FROM information_schema.PROCESSLIST WHERE DB = ? AND INFO = ? "
          "AND COMMAND = 'Execute'",
          Params(db().name(), sql));
      if (found && !found->empty()) {
        std::uint64_t id = found->front().u64(0);
        auto killed = co_await admin.execAsync("KILL CONNECTION ?", Params(id));
        EXPECT_TRUE(killed) << killed.error().text();
        co_return id;
      }
      co_await Pause(10ms);
    }
    ADD_FAILURE() << "never saw the statement running: " << sql;
    co_return 0;
  }
};

TEST_F(AsyncPoolTest, StatementsAwaitedTogetherOnOneThreadOverlap) {
  constexpr int kCalls = 64;
  auto pool = open(configWith(kCalls));
  OneLoop loop;
  std::vector<std::int64_t> answers(kCalls, -1);
  for (int i = 0; i < kCalls; ++i) {
    loop.spawn([&, i]() -> Task<void> {
      auto row = co_await pool->queryOneAsync("SELECT SLEEP(0.2), ?", Params(std::int64_t{i}));
      EXPECT_TRUE(row) << row.error().text();
      if (row) answers[i] = row->i64(1);
    });
  }
  auto start = Clock::now();
  auto gap = loop.run();
  auto took = msSince(start);
  for (int i = 0; i < kCalls; ++i) EXPECT_EQ(answers[i], i);
  // One after the other they would take 12.8 s.
  EXPECT_LT(took, 3s) << took.count() << " ms";
  EXPECT_LT(gap, kLoopStayedFree) << gap.count() << " ms";
  EXPECT_LE(pool->stats().open, kCalls);
}

// At MaxOpenConns the caller waits on the loop; the other coroutines of the same thread go on.
TEST_F(AsyncPoolTest, WaitingForAFreeConnectionHoldsNoThread) {
  auto pool = open(configWith(1));
  OneLoop loop;
  Clock::time_point start = Clock::now(), holderDone, waiterDone;
  int waitingSeen = 0;
  loop.spawn([&]() -> Task<void> {
    auto r = co_await pool->queryAsync("SELECT SLEEP(0.5)");
    EXPECT_TRUE(r) << r.error().text();
    holderDone = Clock::now();
  });
  loop.spawn([&]() -> Task<void> {
    co_await Pause(50ms);
    auto r = co_await pool->queryOneAsync("SELECT 2");
    EXPECT_TRUE(r) << r.error().text();
    waiterDone = Clock::now();
  });
  loop.spawn([&]() -> Task<void> {
    co_await Pause(250ms);
    waitingSeen = pool->stats().waiting;
  });
  auto gap = loop.run();
  EXPECT_EQ(waitingSeen, 1);
  EXPECT_GE(waiterDone, holderDone);
  EXPECT_GE(waiterDone - start, 450ms);
  EXPECT_LT(gap, kLoopStayedFree) << gap.count() << " ms";
  EXPECT_EQ(pool->stats().open, 1);
}

// A connection given back goes to the caller that has waited longest. The caller that gave it
// back and asks again at once (a handler with several statements) must not take it back
// while another waits, or the waiter starves into its deadline although the pool turns over.
TEST_F(AsyncPoolTest, AGivenBackConnectionGoesToTheOldestWaiter) {
  auto pool = open(configWith(1, 500ms));
  OneLoop loop;
  auto start = Clock::now();
  std::chrono::milliseconds waiterDone{0}, busyDone{0};
  loop.spawn([&]() -> Task<void> {
    for (int i = 0; i < 10; ++i) {
      auto r = co_await pool->queryAsync("SELECT SLEEP(0.1)");
      EXPECT_TRUE(r) << r.error().text();
    }
    busyDone = msSince(start);
  });
  loop.spawn([&]() -> Task<void> {
    co_await Pause(30ms);
    auto r = co_await pool->queryOneAsync("SELECT 2");
    EXPECT_TRUE(r) << r.error().text();
    waiterDone = msSince(start);
  });
  loop.run();
  // Served after the busy caller's first statement, not after its tenth.
  EXPECT_LT(waiterDone, 400ms);
  EXPECT_GT(busyDone, waiterDone);
}

// Every waiter fails with the database error at the deadline, while the loop goes on; the pool
// is whole afterwards.
TEST_F(AsyncPoolTest, TheWaitForAFreeConnectionEndsAtItsDeadline) {
  auto pool = open(configWith(1, 300ms));
  OneLoop loop;
  loop.spawn([&]() -> Task<void> {
    auto r = co_await pool->queryAsync("SELECT SLEEP(1)");
    EXPECT_TRUE(r) << r.error().text();
  });
  std::vector<std::chrono::milliseconds> failedAfter;
  for (int i = 0; i < 3; ++i) {
    loop.spawn([&]() -> Task<void> {
      co_await Pause(50ms);
      auto asked = Clock::now();
      auto r = co_await pool->queryAsync("SELECT 1");
      EXPECT_FALSE(r);
      if (!r) {
        EXPECT_TRUE(r.error().is(ErrNoDatabase)) << r.error().text();
      }
      failedAfter.push_back(msSince(asked));
    });
  }
  auto gap = loop.run();
  ASSERT_EQ(failedAfter.size(), 3u);
  for (auto took : failedAfter) {
    EXPECT_GE(took, 280ms);
    EXPECT_LT(took, 800ms);
  }
  EXPECT_LT(gap, kLoopStayedFree) << gap.count() << " ms";
  Pool::Stats s = pool->stats();
  EXPECT_EQ(s.waiting, 0);
  EXPECT_EQ(s.open, 1);
  EXPECT_TRUE(RunSync(pool->queryAsync("SELECT 1")));
}

// The session is killed while its statement waits for a row lock another session holds: a
// read is run once more on a fresh session (so the call succeeds once the lock is free), a
// write is not (a statement cut off may have taken effect), and fails as the database error.
TEST_F(AsyncPoolTest, AKilledSessionRetriesAReadButNotAWrite) {
  struct Case {
    const char* name;
    std::string sql;
    bool retried;
  };
  const Case cases[] = {
      {"read", "SELECT CONNECTION_ID(), v FROM async_rows WHERE id = 1 FOR UPDATE", true},
      {"write", "UPDATE async_rows SET v = v + 1 WHERE id = 1", false},
  };
  constexpr auto kLockHeld = 1500ms;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(db().exec("DELETE FROM async_rows; INSERT INTO async_rows (id, v) VALUES (1, 0)"));
    auto pool = open(configWith(4));
    auto locker = open(configWith(1));
    OneLoop loop;
    bool locked = false;
    std::optional<Result<std::vector<Row>>> result;
    std::chrono::milliseconds took{0};
    std::uint64_t killed = 0;
    loop.spawn([&]() -> Task<void> {
      auto held = co_await locker->transactionAsync([&](Pool::AsyncTx& tx) -> Task<Result<void>> {
        QEL_CO_TRY_VOID(co_await tx.query("SELECT v FROM async_rows WHERE id = 1 FOR UPDATE"));
        locked = true;
        co_await Pause(kLockHeld);
        co_return Result<void>{};
      });
      EXPECT_TRUE(held) << held.error().text();
    });
    loop.spawn([&]() -> Task<void> {
      while (!locked) co_await Pause(5ms);
      auto start = Clock::now();
      result = co_await pool->queryAsync(c.sql);
      took = msSince(start);
    });
    loop.spawn([&]() -> Task<void> {
      while (!locked) co_await Pause(5ms);
      killed = co_await killWhenRunning(c.sql);
    });
    auto gap = loop.run();
    ASSERT_NE(killed, 0u);
    ASSERT_TRUE(result);
    EXPECT_LT(gap, kLoopStayedFree) << gap.count() << " ms";
    if (c.retried) {
      ASSERT_TRUE(*result) << result->error().text();
      ASSERT_EQ((*result)->size(), 1u);
      EXPECT_NE((*result)->front().u64(0), killed);  // on another session
      EXPECT_GE(took, kLockHeld - 200ms);            // the retry waited for the lock again
    } else {
      ASSERT_FALSE(*result);
      EXPECT_TRUE(result->error().is(ErrNoDatabase)) << result->error().text();
      EXPECT_LT(took, kLockHeld - 200ms);  // not run a second time
      auto v = db().pool().queryOne("SELECT v FROM async_rows WHERE id = 1");
      ASSERT_TRUE(v);
      EXPECT_EQ(v->i64(0), 0);
    }
    EXPECT_EQ(pool->stats().inUse, 0);
    EXPECT_TRUE(RunSync(pool->queryAsync("SELECT 1")));
  }
}

// A read cut off mid-statement runs again on a new session, not on one of the idle ones: they
// look alive, but may lead to the same server that is going away (or through a balancer that
// is cutting its sessions). At MaxOpenConns the oldest idle session makes room.
TEST_F(AsyncPoolTest, ARetryAfterALostSessionRunsOnANewSession) {
  constexpr std::int64_t kMaxOpen = 3;
  auto pool = open(configWith(kMaxOpen));
  std::set<std::uint64_t> idleSessions;
  {
    OneLoop loop;
    for (int i = 0; i < kMaxOpen; ++i) {
      loop.spawn([&]() -> Task<void> {
        auto r = co_await pool->queryOneAsync("SELECT CONNECTION_ID() + 0 * SLEEP(0.2)");
        EXPECT_TRUE(r) << r.error().text();
        if (r) idleSessions.insert(r->u64(0));
      });
    }
    loop.run();
  }
  ASSERT_EQ(idleSessions.size(), static_cast<size_t>(kMaxOpen));
  ASSERT_EQ(pool->stats().idle, kMaxOpen);

  const std::string sql = "SELECT CONNECTION_ID() + 0 * SLEEP(0.5)";
  std::uint64_t killed = 0, answeredBy = 0;
  OneLoop loop;
  loop.spawn([&]() -> Task<void> {
    auto r = co_await pool->queryOneAsync(sql);
    EXPECT_TRUE(r) << r.error().text();
    if (r) answeredBy = r->u64(0);
  });
  loop.spawn([&]() -> Task<void> { killed = co_await killWhenRunning(sql); });
  loop.run();
  EXPECT_EQ(idleSessions.count(killed), 1u);
  ASSERT_NE(answeredBy, 0u);
  EXPECT_EQ(idleSessions.count(answeredBy), 0u) << "retried on an idle session";
  EXPECT_LE(pool->stats().open, kMaxOpen);
}

// The database goes away while one call waits for the server and another for a free connection:
// both fail promptly as the database error (not at a deadline), and the next call after the
// database is back succeeds.
TEST_F(AsyncPoolTest, ADatabaseRestartDuringAWaitFailsThePendingCallsCleanly) {
  test::TcpRelay relay(static_cast<int>(db().config().Port));
  ASSERT_TRUE(relay.start());
  config::DatabaseConfig cfg = configWith(1, 5s);
  cfg.Port = relay.port();
  auto pool = open(cfg);
  OneLoop loop;
  std::vector<std::pair<std::string, std::chrono::milliseconds>> failures;
  auto call = [&](std::string name, std::string sql, std::chrono::milliseconds after) {
    loop.spawn([&, name, sql, after]() -> Task<void> {
      co_await Pause(after);
      auto start = Clock::now();
      auto r = co_await pool->queryAsync(sql);
      EXPECT_FALSE(r) << name;
      if (!r) {
        EXPECT_TRUE(r.error().is(ErrNoDatabase)) << name << ": " << r.error().text();
      }
      failures.emplace_back(name, msSince(start));
    });
  };
  call("statement running", "SELECT SLEEP(2)", 0ms);
  call("waiting for the connection", "SELECT 1", 50ms);
  call("a write waiting", "INSERT INTO async_rows (v) VALUES (1)", 60ms);
  std::thread cut([&] {
    std::this_thread::sleep_for(300ms);
    relay.stop();
  });
  auto gap = loop.run();
  cut.join();
  ASSERT_EQ(failures.size(), 3u);
  for (const auto& [name, took] : failures) EXPECT_LT(took, 1500ms) << name;
  EXPECT_LT(gap, kLoopStayedFree) << gap.count() << " ms";
  EXPECT_EQ(pool->stats().open, 0);
  EXPECT_EQ(pool->stats().waiting, 0);

  ASSERT_TRUE(relay.start());
  // Within the backoff after the failed connect a call fails at once; the next attempt connects.
  auto back = RunSync(pool->queryOneAsync("SELECT 40 + 2"));
  for (auto until = Clock::now() + 5s; !back && Clock::now() < until;) {
    std::this_thread::sleep_for(20ms);
    back = RunSync(pool->queryOneAsync("SELECT 40 + 2"));
  }
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(back->i64(0), 42);
  EXPECT_EQ(rowCount(), 0);
}

// DB_READ_TIMEOUT on the awaited path: a server that stops answering and a statement that runs
// longer than the time-out both end after one time-out as the database error, with the loop
// free all along, and neither is retried.
TEST_F(AsyncPoolTest, TheReadTimeOutEndsAnAwaitedCall) {
  struct Case {
    const char* name;
    bool pauseServer;
    std::string sql;
  };
  const Case cases[] = {
      {"server stops answering", true, "SELECT 1"},
      {"statement slower than the time-out", false, "SELECT SLEEP(3)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TcpRelay relay(static_cast<int>(db().config().Port));
    ASSERT_TRUE(relay.start());
    config::DatabaseConfig cfg = configWith(2);
    cfg.Port = relay.port();
    cfg.ReadTimeout = 1s;
    cfg.WriteTimeout = 1s;
    cfg.ConnectTimeout = 1s;
    auto pool = open(cfg);
    if (c.pauseServer) relay.pause();
    OneLoop loop;
    std::optional<Result<std::vector<Row>>> result;
    std::chrono::milliseconds took{0};
    loop.spawn([&]() -> Task<void> {
      auto start = Clock::now();
      result = co_await pool->queryAsync(c.sql);
      took = msSince(start);
    });
    auto gap = loop.run();
    ASSERT_TRUE(result);
    ASSERT_FALSE(*result);
    EXPECT_TRUE(result->error().is(ErrNoDatabase)) << result->error().text();
    EXPECT_GE(took, 900ms);
    EXPECT_LT(took, 1900ms);  // one time-out, no retry
    EXPECT_LT(gap, kLoopStayedFree) << gap.count() << " ms";
    EXPECT_EQ(pool->stats().open, 0);
    relay.resume();
    EXPECT_TRUE(RunSync(pool->queryAsync("SELECT 1")));
  }
}

// Work that throws: the exception reaches the caller, nothing of the work is committed, and
// the session with its open transaction is not handed to anyone else.
TEST_F(AsyncPoolTest, ATransactionWhoseWorkThrows) {
  auto pool = open(configWith(1, 1s));
  OneLoop loop;
  std::string caught;
  loop.spawn([&]() -> Task<void> {
    bool fail = true;
    try {
      (void)co_await pool->transactionAsync([&](Pool::AsyncTx& tx) -> Task<Result<void>> {
        QEL_CO_TRY_VOID(co_await tx.exec("INSERT INTO async_rows (v) VALUES (1)"));
        if (fail) throw std::runtime_error("work failed");
        co_return Result<void>{};
      });
    } catch (const std::runtime_error& e) {
      caught = e.what();
    }
    auto next = co_await pool->queryOneAsync("SELECT @@in_transaction, COUNT(*) FROM async_rows");
    EXPECT_TRUE(next) << next.error().text();
    if (next) {
      EXPECT_EQ(next->i64(0), 0);
      EXPECT_EQ(next->i64(1), 0);
    }
  });
  loop.run();
  EXPECT_EQ(caught, "work failed");
  EXPECT_EQ(rowCount(), 0);
  Pool::Stats s = pool->stats();
  EXPECT_EQ(s.inUse, 0);
  EXPECT_LE(s.open, 1);
}

// An event loop destroyed (the server shutting down) while coroutines are suspended in the pool:
// in the middle of a statement, waiting for a free connection, after a connection was already
// handed to it, in the middle of a connect. The pool must count nothing for them afterwards and
// must not touch the dead loop again.
TEST_F(AsyncPoolTest, ALoopDestroyedWithCallsSuspendedInThePool) {
  auto doom = [](const std::function<Task<void>()>& call, auto beforeDestroy) {
    asio::io_context loop{1};
    asio::co_spawn(loop, call(), asio::detached);
    loop.run_for(200ms);
    beforeDestroy();
  };  // destroyed here with the coroutine still suspended
  auto unreached = [] { ADD_FAILURE() << "the call should still be suspended"; };

  {
    SCOPED_TRACE("in the middle of a statement");
    auto pool = open(configWith(1, 1s));
    doom([&]() -> Task<void> {
      (void)co_await pool->queryAsync("SELECT SLEEP(3)");
      unreached();
    }, [&] { EXPECT_EQ(pool->stats().inUse, 1); });
    EXPECT_EQ(pool->stats().inUse, 0);
    auto start = Clock::now();
    EXPECT_TRUE(pool->query("SELECT 1"));
    EXPECT_LT(msSince(start), 900ms);  // not waiting for a connection nobody holds
  }
  for (bool handedFirst : {false, true}) {
    SCOPED_TRACE(handedFirst ? "after a connection was handed to it" : "waiting for a connection");
    auto pool = open(configWith(1, 5s));
    std::atomic<bool> holding{false};
    std::thread holder([&] {
      (void)pool->transaction([&](Pool::Tx& tx) -> Result<void> {
        holding = true;
        QEL_TRY_VOID(tx.query("SELECT SLEEP(0.4)"));
        return {};
      });
    });
    while (!holding) std::this_thread::sleep_for(5ms);
    doom([&]() -> Task<void> {
      (void)co_await pool->queryAsync("SELECT 1");
      unreached();
    }, [&] {
      EXPECT_EQ(pool->stats().waiting, 1);
      if (handedFirst) holder.join();  // gives the connection to the suspended waiter
    });
    EXPECT_EQ(pool->stats().waiting, 0);
    if (!handedFirst) holder.join();  // must not wake the destroyed loop's waiter
    Pool::Stats s = pool->stats();
    EXPECT_EQ(s.inUse, 0);
    EXPECT_LE(s.open, 1);
    auto start = Clock::now();
    EXPECT_TRUE(pool->query("SELECT 1"));
    EXPECT_LT(msSince(start), 900ms);
  }
  {
    SCOPED_TRACE("in the middle of a connect");
    test::TcpRelay relay(static_cast<int>(db().config().Port));
    ASSERT_TRUE(relay.start());
    relay.pause();  // the handshake never comes
    config::DatabaseConfig cfg = configWith(1, 1s);
    cfg.Port = relay.port();
    std::unique_ptr<Pool> pool = Pool::Lazy(cfg);
    doom([&]() -> Task<void> {
      (void)co_await pool->queryAsync("SELECT 1");
      unreached();
    }, [&] { EXPECT_EQ(pool->stats().open, 1); });
    EXPECT_EQ(pool->stats().open, 0);
    relay.resume();
    EXPECT_TRUE(pool->query("SELECT 1"));
  }
}

// DB_HOST as a name: looked up beside the loop, each address tried in turn; a name that does
// not resolve is the database error.
TEST_F(AsyncPoolTest, AHostNameIsLookedUpBesideTheLoop) {
  struct Case {
    const char* host;
    bool reachable;
  };
  for (Case c : {Case{"localhost", true}, Case{"no-such-host.invalid", false}}) {
    SCOPED_TRACE(c.host);
    config::DatabaseConfig cfg = configWith(2);
    cfg.Host = c.host;
    std::unique_ptr<Pool> pool = Pool::Lazy(cfg);
    OneLoop loop;
    std::optional<Result<Row>> result;
    loop.spawn([&]() -> Task<void> { result = co_await pool->queryOneAsync("SELECT 6 * 7"); });
    auto gap = loop.run();
    ASSERT_TRUE(result);
    EXPECT_LT(gap, kLoopStayedFree) << gap.count() << " ms";
    if (c.reachable) {
      ASSERT_TRUE(*result) << result->error().text();
      EXPECT_EQ((*result)->i64(0), 42);
    } else {
      ASSERT_FALSE(*result);
      EXPECT_TRUE(result->error().is(ErrNoDatabase)) << result->error().text();
      EXPECT_NE(result->error().text().find("Unknown server host 'no-such-host.invalid'"),
                std::string::npos)
          << result->error().text();
      EXPECT_EQ(pool->stats().open, 0);
    }
  }
}

// Each connection keeps its prepared statements. When more distinct statements pass than the
// cache holds, the ones unused longest make room: the statements in regular use are not
// prepared again, and the answers stay right.
TEST_F(AsyncPoolTest, AFullStatementCacheKeepsTheStatementsInUse) {
  constexpr int kHot = 20, kDistinct = 400;  // the cache holds 256
  auto pool = open(configWith(1));  // one session, so its counters tell the whole story
  OneLoop loop;
  std::int64_t preparedDuringChurn = -1;
  int wrong = 0;
  loop.spawn([&]() -> Task<void> {
    constexpr std::string_view kPrepares =
        "SELECT VARIABLE_VALUE FROM information_schema.SESSION_STATUS "
        "WHERE VARIABLE_NAME = 'COM_STMT_PREPARE'";
    auto hot = [](int h) { return fmt::format("SELECT ? + {}", h); };
    for (int h = 0; h < kHot; ++h) {
      auto warm = co_await pool->queryOneAsync(hot(h), Params(std::int64_t{1}));
      if (!warm) ++wrong;
    }
    auto before = co_await pool->queryOneAsync(kPrepares);
    for (int i = 0; i < kDistinct; ++i) {
      auto cold = co_await pool->queryOneAsync(fmt::format("SELECT ? * {}", i),
                                               Params(std::int64_t{2}));
      if (!cold || cold->i64(0) != 2 * i) ++wrong;
      auto again = co_await pool->queryOneAsync(hot(i % kHot), Params(std::int64_t{i}));
      if (!again || again->i64(0) != i + i % kHot) ++wrong;
    }
    auto after = co_await pool->queryOneAsync(kPrepares);
    if (before && after) preparedDuringChurn = after->i64(0) - before->i64(0);
  });
  loop.run();
  EXPECT_EQ(wrong, 0);
  // Each new statement once, and the counter's own statement, unused for longest; no hot one.
  EXPECT_EQ(preparedDuringChurn, kDistinct + 1);
  EXPECT_EQ(pool->stats().open, 1);
}

// Several I/O threads share a small pool: connections handed between loops on different
// threads stay correct, and the limit holds.
TEST_F(AsyncPoolTest, LoopsOnSeveralThreadsShareASmallPool) {
  constexpr int kThreads = 4, kCoroutines = 16, kCalls = 20;
  auto pool = open(configWith(3));
  std::atomic<int> wrong{0}, overLimit{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      asio::io_context loop{1};
      for (int c = 0; c < kCoroutines; ++c) {
        asio::co_spawn(
            loop,
            [&, t, c]() -> Task<void> {
              for (int i = 0; i < kCalls; ++i) {
                std::int64_t n = (t * kCoroutines + c) * 1000 + i;
                auto row = co_await pool->queryOneAsync("SELECT ? + 1", Params(n));
                if (!row || row->i64(0) != n + 1) ++wrong;
                if (pool->stats().open > 3) ++overLimit;
              }
            },
            [&](std::exception_ptr e) {
              if (e) ++wrong;
            });
      }
      loop.run();
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(overLimit, 0);
  Pool::Stats s = pool->stats();
  EXPECT_EQ(s.inUse, 0);
  EXPECT_EQ(s.waiting, 0);

  // Every loop is gone, with the sockets registered with them: the sessions still serve.
  for (int i = 0; i < 3; ++i) {
    auto row = pool->queryOne("SELECT ? + 1", {std::int64_t{i}});
    ASSERT_TRUE(row) << row.error().text();
    EXPECT_EQ(row->i64(0), i + 1);
  }
}

// An event loop on its own thread that stays up between the calls given to it.
class LoopThread {
 public:
  LoopThread() : guard_(asio::make_work_guard(loop_)), thread_([this] { loop_.run(); }) {}
  ~LoopThread() {
    guard_.reset();
    thread_.join();
  }
  template <class T>
  T call(Task<T> task) {
    return start(std::move(task)).get();
  }
  template <class T>
  std::future<T> start(Task<T> task) {
    return asio::co_spawn(loop_, std::move(task), asio::use_future);
  }

 private:
  asio::io_context loop_{1};
  asio::executor_work_guard<asio::io_context::executor_type> guard_;
  std::thread thread_;
};

// A loop gets back the session whose socket is registered with it, even when another loop gave
// its session back since; and a session moves to another loop when it is the only one.
TEST_F(AsyncPoolTest, EachLoopGetsBackTheSessionRegisteredWithIt) {
  auto pool = open(configWith(2));
  auto sessionId = [&](std::string sql) -> Task<std::uint64_t> {
    auto row = co_await pool->queryOneAsync(sql);
    co_return row ? row->u64(0) : 0;
  };
  {
    // A fresh pool: the session opened by Open() is registered with no loop now.
    LoopThread a, b;
    // At the same time, so that each loop opens or takes its own session.
    auto first = std::async(std::launch::async, [&] {
      return a.call(sessionId("SELECT CONNECTION_ID() + 0 * SLEEP(0.3)"));
    });
    std::this_thread::sleep_for(100ms);
    std::uint64_t idB = b.call(sessionId("SELECT CONNECTION_ID() + 0 * SLEEP(0.3)"));
    std::uint64_t idA = first.get();
    ASSERT_NE(idA, 0u);
    ASSERT_NE(idB, 0u);
    ASSERT_NE(idA, idB);
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(a.call(sessionId("SELECT CONNECTION_ID()")), idA) << "round " << i;
      EXPECT_EQ(b.call(sessionId("SELECT CONNECTION_ID()")), idB) << "round " << i;
    }
  }
  // With a single session, it moves from loop to loop and back.
  auto single = open(configWith(1));
  LoopThread a, b;
  auto count = [&](std::int64_t n) -> Task<std::int64_t> {
    auto row = co_await single->queryOneAsync("SELECT ? * 2", Params(n));
    co_return row ? row->i64(0) : -1;
  };
  for (std::int64_t i = 0; i < 20; ++i) {
    EXPECT_EQ(a.call(count(i)), 2 * i);
    EXPECT_EQ(b.call(count(i)), 2 * i);
  }
  EXPECT_EQ(single->stats().open, 1);
}

// A given-back session goes first to a waiter on the loop it is registered with, among the first
// in the queue, but no waiter is passed over more than four times for one.
TEST_F(AsyncPoolTest, AGivenBackSessionPrefersAWaiterOnItsLoopButPassesNobodyOverForLong) {
  auto pool = open(configWith(1));
  std::mutex mu;
  std::vector<std::string> served;
  auto take = [&](std::string label, std::string sql) -> Task<bool> {
    auto r = co_await pool->queryAsync(sql);
    EXPECT_TRUE(r) << label << ": " << (r ? "" : r.error().text());
    std::lock_guard lock(mu);
    served.push_back(label);
    co_return true;
  };
  LoopThread a, b;
  ASSERT_TRUE(a.call(take("warm", "SELECT 1")));  // the session is now registered with loop a
  served.clear();
  auto holder = a.start(take("holder", "SELECT SLEEP(0.3)"));
  std::this_thread::sleep_for(60ms);
  auto fromB = b.start(take("b1", "SELECT SLEEP(0.05)"));
  std::vector<std::future<bool>> fromA;
  for (const char* label : {"a1", "a2", "a3", "a4", "a5"}) {
    std::this_thread::sleep_for(25ms);
    fromA.push_back(a.start(take(label, "SELECT SLEEP(0.05)")));
  }
  EXPECT_TRUE(holder.get());
  EXPECT_TRUE(fromB.get());
  for (auto& f : fromA) EXPECT_TRUE(f.get());
  // In the order of asking it would be b1, a1 ... a5; b1 is passed over four times, then served.
  EXPECT_EQ(served, (std::vector<std::string>{"holder", "a1", "a2", "a3", "a4", "b1", "a5"}));
  EXPECT_EQ(pool->stats().open, 1);
}

}  // namespace
}  // namespace qel::db
