// The sliding windows of attempts in the database: what is counted, when a slot frees, that
// concurrent callers cannot overrun a window, that instances share it, and pruning.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "auth/attempt_limiter.hpp"
#include "db/migrations.hpp"
#include "support/test_db.hpp"

namespace qel::auth {
namespace {

using namespace std::chrono_literals;

// A clock the test moves by hand, shared by every limiter of a test.
class HeldClock {
 public:
  Clock clock() {
    return [this] {
      std::lock_guard lock(mu_);
      return now_;
    };
  }
  void advance(std::chrono::milliseconds d) {
    std::lock_guard lock(mu_);
    now_ += d;
  }

 private:
  std::mutex mu_;
  Time now_ = SystemNow();
};

class AttemptLimiterTest : public testing::DbTest {
 protected:
  void SetUp() override {
    testing::DbTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(db().exec("DELETE FROM qel_attempt_windows"));
  }
  std::int64_t rows() {
    auto r = db().pool().queryOne("SELECT COUNT(*) FROM qel_attempt_windows");
    return r ? r->i64(0) : -1;
  }
  HeldClock time_;
};

TEST_F(AttemptLimiterTest, TheWindowSlidesAndRetryAfterIsWhenTheOldestLeaves) {
  AttemptLimiter limiter(db().pool(), time_.clock());
  const WindowRule rule{3, 60s};
  const std::string key = AttemptLimiter::BucketKey("test", "a");
  // Attempts at 0 s, 10 s and 20 s fill the window.
  for (int i = 0; i < 3; ++i) {
    auto a = RunSync(limiter.Admit(key, rule));
    ASSERT_TRUE(a) << a.error().text();
    EXPECT_TRUE(a->admitted) << i;
    time_.advance(10s);
  }
  struct Step {
    std::chrono::milliseconds advance;
    bool admitted;
    std::int64_t retryAfter;  // when refused
  };
  // now 30 s: the first attempt leaves at 60 s.
  const Step steps[] = {
      {0ms, false, 30},
      {29500ms, false, 1},  // half a second left still asks for a whole second
      {500ms, true, 0},     // exactly 60 s: the first has left (the window is (now-60 s, now])
      {0ms, false, 10},     // that slot was taken at once; the second (10 s) leaves at 70 s
  };
  for (const Step& s : steps) {
    time_.advance(s.advance);
    auto a = RunSync(limiter.Admit(key, rule));
    ASSERT_TRUE(a) << a.error().text();
    EXPECT_EQ(a->admitted, s.admitted);
    if (!s.admitted) {
      EXPECT_EQ(a->retryAfter.count(), s.retryAfter);
    }
  }
  // Another bucket is not touched.
  auto other = RunSync(limiter.Admit(AttemptLimiter::BucketKey("test", "b"), rule));
  ASSERT_TRUE(other);
  EXPECT_TRUE(other->admitted);
}

TEST_F(AttemptLimiterTest, ForgetTakesBackOneAttemptAndResetEmptiesTheBucket) {
  AttemptLimiter limiter(db().pool(), time_.clock());
  const WindowRule rule{2, 60s};
  const std::string key = AttemptLimiter::BucketKey("test", "forget");
  auto first = RunSync(limiter.Admit(key, rule));
  time_.advance(1ms);
  auto second = RunSync(limiter.Admit(key, rule));
  ASSERT_TRUE(first && second);
  EXPECT_FALSE(RunSync(limiter.Admit(key, rule))->admitted);
  ASSERT_TRUE(RunSync(limiter.Forget(key, second->mark)));
  EXPECT_TRUE(RunSync(limiter.Admit(key, rule))->admitted);
  EXPECT_FALSE(RunSync(limiter.Admit(key, rule))->admitted);
  ASSERT_TRUE(RunSync(limiter.Reset(key)));
  EXPECT_TRUE(RunSync(limiter.Admit(key, rule))->admitted);
  EXPECT_TRUE(RunSync(limiter.Admit(key, rule))->admitted);
}

TEST_F(AttemptLimiterTest, AnInactiveRuleCountsNothing) {
  AttemptLimiter limiter(db().pool(), time_.clock());
  for (WindowRule rule : {WindowRule{0, 60s}, WindowRule{5, 0s}, WindowRule{-1, 60s}}) {
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(RunSync(limiter.Admit("k", rule))->admitted);
  }
  EXPECT_EQ(rows(), 0);
}

// Many callers at once, on two limiters standing for two instances: exactly `limit` get in.
TEST_F(AttemptLimiterTest, ConcurrentCallersOnSeveralInstancesNeverOverrunTheWindow) {
  AttemptLimiter one(db().pool(), time_.clock());
  AttemptLimiter two(db().pool(), time_.clock());
  const WindowRule rule{5, 60s};
  const std::string key = AttemptLimiter::BucketKey("test", "race");
  std::atomic<int> admitted{0}, refused{0}, failed{0};
  std::vector<std::thread> callers;
  for (int i = 0; i < 16; ++i) {
    callers.emplace_back([&, i] {
      auto a = RunSync((i % 2 ? one : two).Admit(key, rule));
      if (!a) {
        ++failed;
      } else if (a->admitted) {
        ++admitted;
      } else {
        ++refused;
      }
    });
  }
  for (auto& t : callers) t.join();
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(admitted.load(), 5);
  EXPECT_EQ(refused.load(), 11);
}

TEST_F(AttemptLimiterTest, HostileStoredListsAreReadSafely) {
  AttemptLimiter limiter(db().pool(), time_.clock());
  const std::string key = AttemptLimiter::BucketKey("test", "hostile");
  ASSERT_TRUE(RunSync(limiter.Admit(key, {3, 60s})));
  ASSERT_TRUE(
      db().exec("UPDATE qel_attempt_windows SET hits = "
                "',,x,-5,99999999999999999999999,1e3,' WHERE bucket = '" +
                key + "'"));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(RunSync(limiter.Admit(key, {3, 60s}))->admitted) << i;
  EXPECT_FALSE(RunSync(limiter.Admit(key, {3, 60s}))->admitted);
}

TEST_F(AttemptLimiterTest, PruneDeletesOnlyWindowsWithNothingLeftInThem) {
  AttemptLimiter limiter(db().pool(), time_.clock());
  ASSERT_TRUE(RunSync(limiter.Admit(AttemptLimiter::BucketKey("test", "short"), {5, 10s})));
  ASSERT_TRUE(RunSync(limiter.Admit(AttemptLimiter::BucketKey("test", "long"), {5, 1h})));
  time_.advance(11s);
  auto pruned = RunSync(limiter.Prune());
  ASSERT_TRUE(pruned) << pruned.error().text();
  EXPECT_EQ(*pruned, 1u);
  EXPECT_EQ(rows(), 1);
  // The long window still counts its attempt.
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(
        RunSync(limiter.Admit(AttemptLimiter::BucketKey("test", "long"), {5, 1h}))->admitted);
  }
  EXPECT_FALSE(
      RunSync(limiter.Admit(AttemptLimiter::BucketKey("test", "long"), {5, 1h}))->admitted);
}

TEST_F(AttemptLimiterTest, TheBackgroundPrunerRunsWithoutBeingAsked) {
  ASSERT_TRUE(
      db().exec("INSERT INTO qel_attempt_windows (bucket, hits, expires_at) VALUES "
                "(REPEAT('a', 64), '1', '2001-01-01 00:00:00')"));
  AttemptLimiter limiter(db().pool(), SystemNow, 50ms);
  for (int i = 0; i < 100 && rows() != 0; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(rows(), 0);
}

// A database from before the table: the start-up migrations give the limiter its table.
TEST_F(AttemptLimiterTest, AMissingTableIsMadeByTheStartupMigrations) {
  ASSERT_TRUE(db().exec("DROP TABLE qel_attempt_windows"));
  auto migrated = db::RunMigrations(db().pool());
  ASSERT_TRUE(migrated) << migrated.error().text();
  AttemptLimiter limiter(db().pool(), time_.clock());
  auto a = RunSync(limiter.Admit(AttemptLimiter::BucketKey("test", "new"), {1, 60s}));
  ASSERT_TRUE(a) << a.error().text();
  EXPECT_TRUE(a->admitted);
  EXPECT_EQ(rows(), 1);
}

}  // namespace
}  // namespace qel::auth
