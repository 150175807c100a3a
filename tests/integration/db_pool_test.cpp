// The pool against the real test server: value round trips, limits, statement log, transactions.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <thread>
#include <vector>

#include "core/log.hpp"
#include "db/init.hpp"
#include "db/pool.hpp"
#include "support/test_db.hpp"

namespace qel::db {
namespace {

using namespace std::chrono_literals;
using testing::DbTest;

// Exercises the connection pool against a live server: how values and NULLs travel, how many
// connections are opened, kept and replaced, what is logged, and when a transaction commits. Tests
// start with an empty pool_values table. Those about limits build their own pool on the same
// database, so stats() counts just their connections, while the value and transaction tests use
// the suite's pool. Queries with SLEEP hold connections for a known time, which makes waiting and
// reuse observable.
class PoolTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The table stays between tests; TRUNCATE empties it and restarts the ids.
    ASSERT_TRUE(db().exec("CREATE TABLE IF NOT EXISTS pool_values (id bigint unsigned NOT NULL "
                          "AUTO_INCREMENT PRIMARY KEY, s longtext NULL, u bigint unsigned NULL, "
                          "i bigint NULL, b boolean NULL, t datetime(3) NULL); "
                          "TRUNCATE TABLE pool_values"));
  }
  // A pool of its own with the given limits, on the suite's database.
  std::unique_ptr<Pool> poolWith(std::int64_t maxOpen, std::int64_t maxIdle,
                                 config::Duration lifetime = config::Duration::zero()) {
    // Working on a copy keeps the changed limits away from the suite's own pool.
    config::DatabaseConfig cfg = db().config();
    cfg.MaxOpenConns = maxOpen;
    cfg.MaxIdleConns = maxIdle;
    cfg.ConnMaxLifetime = lifetime;
    auto p = Pool::Open(cfg);
    EXPECT_TRUE(p) << p.error().text();
    // A failed open is recorded above, and the lazy pool gives the caller something to
    // dereference, so the test fails instead of crashing.
    return p ? std::move(*p) : Pool::Lazy(cfg);
  }
  // The server numbers its sessions, so two equal results mean one connection was reused. 0 marks
  // a failed query.
  static std::uint64_t connectionId(Pool& p) {
    auto row = p.queryOne("SELECT CONNECTION_ID()");
    EXPECT_TRUE(row) << row.error().text();
    return row ? row->u64(0) : 0;
  }
};

TEST_F(PoolTest, ValuesRoundTripThroughParametersAndTextColumns) {
  Pool& p = db().pool();
  const std::string longText(100000, 'x');  // far beyond the first fetch buffer
  const std::string utf8 = "Zażółć gęślą jaźń 🦊";
  const Time when = *ParseDbDatetime("2026-03-29 02:30:00.123");  // also a DST edge in Europe
  // The extremes catch a detour through the wrong integer type: the largest unsigned value read as
  // signed would come back as -1.
  auto ins = p.exec("INSERT INTO pool_values (s, u, i, b, t) VALUES (?, ?, ?, ?, ?)",
                    {longText, std::numeric_limits<std::uint64_t>::max(),
                     std::numeric_limits<std::int64_t>::min(), true, when});
  ASSERT_TRUE(ins) << ins.error().text();
  EXPECT_EQ(ins->affectedRows, 1u);
  EXPECT_GT(ins->insertId, 0u);
  ASSERT_TRUE(p.exec("INSERT INTO pool_values (s, u, i, b, t) VALUES (?, ?, ?, ?, ?)",
                     {std::optional<std::string>(utf8), std::uint64_t{7}, std::int64_t{-7}, false,
                      std::optional<Time>()}));
  // NULL can be passed as nullptr or as an empty optional; this row uses both, and all five
  // columns must come back NULL.
  ASSERT_TRUE(p.exec("INSERT INTO pool_values (s, u, i, b, t) VALUES (?, ?, ?, ?, ?)",
                     {nullptr, nullptr, std::optional<std::string>(), nullptr, nullptr}));

  auto rows = p.query("SELECT s, u, i, b, t FROM pool_values ORDER BY id");
  ASSERT_TRUE(rows) << rows.error().text();
  ASSERT_EQ(rows->size(), 3u);
  const Row& a = (*rows)[0];
  EXPECT_EQ(a.str(0), longText);
  EXPECT_EQ(a.u64(1), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(a.i64(2), std::numeric_limits<std::int64_t>::min());
  EXPECT_TRUE(a.boolean(3));
  ASSERT_TRUE(a.optTime(4));
  EXPECT_EQ(ToDbDatetime(*a.optTime(4)), ToDbDatetime(when));
  EXPECT_EQ(a.optStr(4), "2026-03-29 02:30:00.123");
  const Row& b = (*rows)[1];
  EXPECT_EQ(b.str(0), utf8);
  EXPECT_FALSE(b.boolean(3));
  EXPECT_TRUE(b.isNull(4));
  EXPECT_FALSE(b.optTime(4));
  const Row& c = (*rows)[2];
  for (size_t i = 0; i < 5; ++i) EXPECT_TRUE(c.isNull(i)) << i;
  // The plain getters turn NULL into an empty string or 0, so code that must tell them apart needs
  // isNull or the optional getters.
  EXPECT_EQ(c.str(0), "");
  EXPECT_EQ(c.u64(1), 0u);
}

TEST_F(PoolTest, LookupErrorsAndTheStatementLog) {
  Pool& p = db().pool();
  ::testing::internal::CaptureStdout();
  auto none = p.queryOne("SELECT id FROM pool_values WHERE id = ?", {std::uint64_t{424242}});
  auto bad = p.query("SELECT x FROM no_such_table WHERE secret = ?", {std::string("s3cr3t-value")});
  // One placeholder and no values: the count mismatch is an error, and it is logged like a failed
  // statement.
  auto count = p.query("SELECT ?", {});
  std::string out = ::testing::internal::GetCapturedStdout();

  ASSERT_FALSE(none);
  EXPECT_TRUE(none.error().is(ErrRecordNotFound));
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().text().find("no_such_table"), std::string::npos);
  ASSERT_FALSE(count);

  // A lookup that finds nothing is not a failure worth a line.
  EXPECT_EQ(out.find("record not found"), std::string::npos) << out;
  EXPECT_EQ(out.find("pool_values"), std::string::npos) << out;
  // The statement is logged with its ? marks, which keeps bound values out of the log.
  EXPECT_NE(out.find("secret = ?"), std::string::npos) << out;
  EXPECT_EQ(out.find("s3cr3t-value"), std::string::npos) << out;
  EXPECT_EQ(out.find("424242"), std::string::npos) << out;
  // One line per failure.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2) << out;
}

TEST_F(PoolTest, CallersWaitWhileMaxOpenConnectionsAreBusy) {
  auto p = poolWith(2, 2);
  std::atomic<int> done{0};
  std::atomic<int> maxOpen{0};
  auto busy = [&] {
    auto r = p->query("SELECT SLEEP(0.4)");
    EXPECT_TRUE(r) << r.error().text();
    ++done;
  };
  auto start = std::chrono::steady_clock::now();
  std::thread t1(busy), t2(busy);
  // The pause lets the first two threads take both connections, so the third is the one that
  // waits.
  std::this_thread::sleep_for(100ms);
  std::thread t3(busy);
  bool sawWaiter = false;
  // done rises even when a query fails, so a failed query cannot keep this loop running.
  while (done < 3) {
    Pool::Stats s = p->stats();
    maxOpen = std::max(maxOpen.load(), s.open);
    sawWaiter = sawWaiter || s.waiting == 1;
    std::this_thread::sleep_for(5ms);
  }
  t1.join();
  t2.join();
  t3.join();
  EXPECT_TRUE(sawWaiter);
  EXPECT_LE(maxOpen, 2);
  // The third query could only start after one of the first two ended.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 750ms);
}

TEST_F(PoolTest, AReleasedConnectionGoesToAWaiterEvenWithNoIdleKept) {
  auto p = poolWith(1, 0);
  std::uint64_t first = 0, second = 0;
  std::thread holder([&] {
    // One statement both reports the session's number and keeps the connection busy for 300 ms.
    auto r = p->queryOne("SELECT CONNECTION_ID(), SLEEP(0.3)");
    if (r) first = r->u64(0);
  });
  std::this_thread::sleep_for(100ms);
  second = connectionId(*p);  // waits for the holder's connection
  holder.join();
  EXPECT_NE(first, 0u);
  // Equal numbers mean the connection was handed over, not closed and reopened. first is read
  // after the join, so the threads do not race on it.
  EXPECT_EQ(second, first);
  // With nobody waiting any more, the idle limit of 0 applies and the connection is closed.
  EXPECT_EQ(p->stats().open, 0);
  EXPECT_EQ(p->stats().idle, 0);
}

TEST_F(PoolTest, IdleConnectionsBeyondMaxIdleAreClosed) {
  struct Case {
    std::int64_t maxIdle;
    int idleAfter;
  };
  for (Case c : {Case{0, 0}, Case{1, 1}, Case{3, 3}}) {
    auto p = poolWith(0, c.maxIdle);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
      // The sleeps overlap, so about four connections are in use together. With maxIdle 3, three
      // stay on release and the fourth is closed.
      threads.emplace_back([&] { EXPECT_TRUE(p->query("SELECT SLEEP(0.2)")); });
    }
    for (auto& t : threads) t.join();
    Pool::Stats s = p->stats();
    EXPECT_EQ(s.idle, c.idleAfter) << "maxIdle " << c.maxIdle;
    EXPECT_EQ(s.open, c.idleAfter) << "maxIdle " << c.maxIdle;
    EXPECT_EQ(s.inUse, 0);
  }
}

TEST_F(PoolTest, ConnectionsOlderThanTheLifetimeAreReplaced) {
  auto aging = poolWith(4, 4, std::chrono::milliseconds(300));
  std::uint64_t first = connectionId(*aging);
  EXPECT_EQ(connectionId(*aging), first);  // young: reused
  // 400 ms is past the 300 ms lifetime, so the next call must get a new session.
  std::this_thread::sleep_for(400ms);
  EXPECT_NE(connectionId(*aging), first);

  // The default lifetime of zero means no age limit: the same pause leaves the session in place.
  auto forever = poolWith(4, 4);
  std::uint64_t kept = connectionId(*forever);
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(connectionId(*forever), kept);
}

TEST_F(PoolTest, ManyThreadsShareASmallPool) {
  auto p = poolWith(4, 2);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 16; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i) {
        // Numbers are unique across threads, so an answer given to the wrong caller shows up:
        // thread 3, round 7 sends 3007 and expects 3008.
        auto r = p->queryOne("SELECT ? + 1", {std::int64_t{t * 1000 + i}});
        if (!r || r->i64(0) != t * 1000 + i + 1) ++failures;
        if (p->stats().open > 4) ++failures;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, 0);
  EXPECT_LE(p->stats().idle, 2);
}

TEST_F(PoolTest, TransactionsCommitOnSuccessAndRollBackOnFailure) {
  Pool& p = db().pool();
  // The returned result decides the outcome: success commits, and a failure, including one passed
  // on by QEL_TRY_VOID, rolls back.
  auto ok = p.transaction([](Pool::Tx& tx) -> Result<void> {
    QEL_TRY_VOID(tx.exec("INSERT INTO pool_values (s) VALUES (?)", {std::string("kept")}));
    // This count runs inside the transaction, so it sees the insert before the commit.
    QEL_TRY(auto rows, tx.query("SELECT COUNT(*) FROM pool_values WHERE s = 'kept'"));
    if (rows.at(0).i64(0) != 1) return Fail(Error("own insert not visible"));
    return {};
  });
  ASSERT_TRUE(ok) << ok.error().text();
  auto failed = p.transaction([](Pool::Tx& tx) -> Result<void> {
    QEL_TRY_VOID(tx.exec("INSERT INTO pool_values (s) VALUES (?)", {std::string("dropped")}));
    return Fail(Error("work failed"));
  });
  ASSERT_FALSE(failed);
  // The exact text shows that the insert itself had succeeded and that the rollback passes the
  // work's error on unchanged.
  EXPECT_EQ(failed.error().text(), "work failed");
  auto rows = p.query("SELECT s FROM pool_values ORDER BY id");
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].str(0), "kept");
}

TEST_F(PoolTest, InitDBLogsSuccessWithoutSecrets) {
  std::vector<std::string> lines;
  // The sink refers to the local vector, so it is reset before the first assertion that could
  // leave the test early.
  log::SetSink([&](std::string_view r) { lines.emplace_back(r); });
  config::DatabaseConfig good = db().config();
  auto pool = InitDB(good);
  config::DatabaseConfig wrong = good;
  wrong.Password = "definitely-wrong-Pa55word";
  // InitDB returns a usable pool even when it cannot connect; the failure appears in the log and
  // again on each query below.
  auto failing = InitDB(wrong);
  log::ResetSink();

  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("✓ Database connection established successfully"), std::string::npos);
  EXPECT_NE(lines[1].find("ERROR ⚠️ No connection to database was possible to establish "
                          "error=\"failed to connect to database: "),
            std::string::npos)
      << lines[1];
  for (const auto& l : lines) {
    EXPECT_EQ(l.find(wrong.Password), std::string::npos) << l;
    // An empty password would be found in any line, so the search makes sense only for a non-empty
    // one.
    if (!good.Password.empty()) {
      EXPECT_EQ(l.find(good.Password), std::string::npos) << l;
    }
  }
  EXPECT_TRUE(pool->query("SELECT 1"));
  auto r = failing->query("SELECT 1");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(ErrNoDatabase));
  EXPECT_EQ(r.error().text().rfind("failed to connect to database: ", 0), 0u);
}

}  // namespace
}  // namespace qel::db
