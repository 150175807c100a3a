// The pool's answer to a lost race (a deadlock here; on Galera the certification failure has
// the same code): a single statement is run once more, a transaction until it goes through (a
// few runs at most), and the retries apply the change exactly once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "db/pool.hpp"
#include "support/tcp_relay.hpp"
#include "support/test_db.hpp"

namespace qel::db {
namespace {

using namespace std::chrono_literals;
using testing::DbTest;

class ConflictRetryTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(db().exec(
        "CREATE TABLE IF NOT EXISTS conflict_rows (id int NOT NULL PRIMARY KEY, v int NOT NULL);"
        "DELETE FROM conflict_rows;"
        "INSERT INTO conflict_rows (id, v) SELECT seq, 0 FROM seq_1_to_300;"));
    auto other = Pool::Open(db().config());
    ASSERT_TRUE(other) << other.error().text();
    rival_ = std::move(*other);
  }

  // A heavy rival transaction on its own pool: it changes many rows and row 2, tells the test
  // it holds them, waits until the test's statement is blocked behind row 2, then takes row 1.
  // InnoDB resolves the cycle by rolling back the lighter side, the test's.
  std::future<Result<void>> rivalHoldingRowTwo(std::promise<void>& holding) {
    return std::async(std::launch::async, [this, &holding] {
      bool told = false;
      return rival_->transaction([&](Pool::Tx& tx) -> Result<void> {
        QEL_TRY_VOID(tx.exec("UPDATE conflict_rows SET v = v + 1 WHERE id >= 2"));
        if (!told) holding.set_value();
        told = true;
        std::this_thread::sleep_for(400ms);
        QEL_TRY_VOID(tx.exec("UPDATE conflict_rows SET v = v + 1 WHERE id = 1"));
        return {};
      });
    });
  }

  std::int64_t value(int id) {
    auto row = db().pool().queryOne("SELECT v FROM conflict_rows WHERE id = ?",
                                    {static_cast<std::int64_t>(id)});
    EXPECT_TRUE(row);
    return row ? row->i64(0) : -1;
  }

  std::unique_ptr<Pool> rival_;
};

TEST_F(ConflictRetryTest, ASingleStatementThatLosesADeadlockIsRunOnceMore) {
  std::promise<void> holding;
  auto rival = rivalHoldingRowTwo(holding);
  holding.get_future().wait();
  // Locks row 1, then waits for row 2: the cycle the rival closes.
  auto done = db().pool().exec("UPDATE conflict_rows SET v = v + 10 WHERE id IN (1, 2)");
  ASSERT_TRUE(done) << done.error().text();
  EXPECT_EQ(done->affectedRows, 2u);
  ASSERT_TRUE(rival.get());
  EXPECT_EQ(value(1), 11);
  EXPECT_EQ(value(2), 11);
}

TEST_F(ConflictRetryTest, ATransactionThatLosesADeadlockIsRunOnceMoreFromTheStart) {
  std::promise<void> holding;
  auto rival = rivalHoldingRowTwo(holding);
  holding.get_future().wait();
  int runs = 0;
  auto done = db().pool().transaction([&](Pool::Tx& tx) -> Result<void> {
    ++runs;
    QEL_TRY_VOID(tx.exec("UPDATE conflict_rows SET v = v + 10 WHERE id = 1"));
    QEL_TRY_VOID(tx.exec("UPDATE conflict_rows SET v = v + 10 WHERE id = 2"));
    return {};
  });
  ASSERT_TRUE(done) << done.error().text();
  EXPECT_EQ(runs, 2);
  ASSERT_TRUE(rival.get());
  EXPECT_EQ(value(1), 11);
  EXPECT_EQ(value(2), 11);
}

// A second rival closes the same cycle on the second run: the transaction is run a third time
// rather than failing (saves and a shop's busy state counts can meet more than once).
TEST_F(ConflictRetryTest, ATransactionThatLosesTwoDeadlocksInARowIsRunUntilItGoesThrough) {
  std::promise<void> holding;
  auto rival = rivalHoldingRowTwo(holding);
  holding.get_future().wait();
  std::promise<void> holdingAgain;
  std::future<Result<void>> secondRival;
  int runs = 0;
  auto done = db().pool().transaction([&](Pool::Tx& tx) -> Result<void> {
    ++runs;
    if (runs == 2) {
      secondRival = rivalHoldingRowTwo(holdingAgain);
      holdingAgain.get_future().wait();
    }
    QEL_TRY_VOID(tx.exec("UPDATE conflict_rows SET v = v + 10 WHERE id = 1"));
    QEL_TRY_VOID(tx.exec("UPDATE conflict_rows SET v = v + 10 WHERE id = 2"));
    return {};
  });
  ASSERT_TRUE(done) << done.error().text();
  EXPECT_EQ(runs, 3);
  ASSERT_TRUE(rival.get());
  ASSERT_TRUE(secondRival.valid());
  ASSERT_TRUE(secondRival.get());
  EXPECT_EQ(value(1), 12);
  EXPECT_EQ(value(2), 12);
}

// The same through the awaited form, whose work awaits each statement.
TEST_F(ConflictRetryTest, AnAwaitedTransactionThatLosesADeadlockIsRunOnceMoreFromTheStart) {
  std::promise<void> holding;
  auto rival = rivalHoldingRowTwo(holding);
  holding.get_future().wait();
  int runs = 0;
  auto done = RunSync(db().pool().transactionAsync([&](Pool::AsyncTx& tx) -> Task<Result<void>> {
    ++runs;
    QEL_CO_TRY_VOID(co_await tx.exec("UPDATE conflict_rows SET v = v + 10 WHERE id = 1"));
    QEL_CO_TRY_VOID(co_await tx.exec("UPDATE conflict_rows SET v = v + 10 WHERE id = 2"));
    co_return Result<void>{};
  }));
  ASSERT_TRUE(done) << done.error().text();
  EXPECT_EQ(runs, 2);
  ASSERT_TRUE(rival.get());
  EXPECT_EQ(value(1), 11);
  EXPECT_EQ(value(2), 11);
}

// A node that goes away in the middle: the open transaction died with the session, so the work
// runs again from the start on a fresh one (here the relay is back; on a cluster, the next node).
TEST_F(ConflictRetryTest, ATransactionThatLosesItsSessionBeforeCommitIsRunOnceMore) {
  test::TcpRelay relay(static_cast<int>(db().config().Port));
  ASSERT_TRUE(relay.start());
  config::DatabaseConfig cfg = db().config();
  cfg.Port = relay.port();
  auto opened = Pool::Open(cfg);
  ASSERT_TRUE(opened) << opened.error().text();
  Pool& pool = **opened;
  int runs = 0;
  auto done = pool.transaction([&](Pool::Tx& tx) -> Result<void> {
    ++runs;
    QEL_TRY_VOID(tx.exec("UPDATE conflict_rows SET v = v + 10 WHERE id = 1"));
    if (runs == 1) {
      relay.stop();
      EXPECT_TRUE(relay.start());
    }
    QEL_TRY_VOID(tx.exec("UPDATE conflict_rows SET v = v + 10 WHERE id = 2"));
    return {};
  });
  ASSERT_TRUE(done) << done.error().text();
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(value(1), 10);  // the first run's change was rolled back with its session
  EXPECT_EQ(value(2), 10);
}

TEST_F(ConflictRetryTest, AnOrdinaryFailureIsNotRetried) {
  int runs = 0;
  auto done = db().pool().transaction([&](Pool::Tx& tx) -> Result<void> {
    ++runs;
    QEL_TRY_VOID(tx.exec("INSERT INTO conflict_rows (id, v) VALUES (1, 0)"));  // duplicate key
    return {};
  });
  EXPECT_FALSE(done);
  EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace qel::db
