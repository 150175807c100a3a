// The index of the default-language lookup: added by the start-up migrations to a database of
// the schema without it (rows kept, the result the schema's own definition, repeatable,
// concurrent), and used by the lookup from the index alone.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "db/migrations.hpp"
#include "i18n/langs_repo.hpp"
#include "support/test_db.hpp"

namespace qel::i18n {
namespace {

// 30 languages, the defaults among them 7 (deleted), 12 and 21; the lookup must answer 12.
constexpr const char* kLanguages = R"sql(
DELETE FROM qel_translations; DELETE FROM qel_language;
INSERT INTO qel_language (id, created_at, deleted_at, name, iso_code, lang_code, date_format,
  date_format_short, is_default, flag)
SELECT seq, '2024-01-02 03:04:05.000', IF(seq = 7, '2024-02-01 00:00:00.000', NULL),
  CONCAT('Language ', seq), LPAD(seq, 2, '0'), CONCAT('xx-', seq), 'd', 'd',
  seq IN (7, 12, 21), 'xx'
FROM seq_1_to_30;
)sql";

class LanguageIndexMigrationTest : public testing::DbTest {
 protected:
  void SetUp() override {
    testing::DbTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(db().exec(kLanguages));
    // The schema's definition, then the table as databases made before the index have it.
    fromSchema_ = showCreate();
    ASSERT_NE(fromSchema_.find("idx_language_default"), std::string::npos) << fromSchema_;
    ASSERT_TRUE(db().exec("DROP INDEX idx_language_default ON qel_language"));
  }
  void TearDown() override {
    // Whatever a test left, the next one starts from the schema's table.
    if (IsSkipped()) return;
    (void)db().exec(
        "CREATE INDEX IF NOT EXISTS idx_language_default "
        "ON qel_language (is_default, deleted_at, id)");
  }

  std::string showCreate() {
    auto row = db().pool().queryOne("SHOW CREATE TABLE qel_language");
    EXPECT_TRUE(row) << row.error().text();
    return row ? row->str(1) : "";
  }
  // The columns of the lookup's index, in index order; empty while it is missing.
  std::vector<std::string> defaultIndexColumns() {
    auto rows = db().pool().query(
        "SELECT COLUMN_NAME FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = DATABASE() "
        "AND TABLE_NAME = 'qel_language' AND INDEX_NAME = 'idx_language_default' "
        "ORDER BY SEQ_IN_INDEX");
    EXPECT_TRUE(rows) << rows.error().text();
    std::vector<std::string> out;
    if (rows) {
      for (const db::Row& r : *rows) out.push_back(r.str(0));
    }
    return out;
  }

  std::string fromSchema_;
};

const std::vector<std::string> kIndexColumns = {"is_default", "deleted_at", "id"};

TEST_F(LanguageIndexMigrationTest, AddsTheIndexAsTheSchemaDefinesItAndKeepsTheRows) {
  ASSERT_EQ(defaultIndexColumns(), std::vector<std::string>{});

  auto r = db::RunMigrations(db().pool());
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(defaultIndexColumns(), kIndexColumns);
  EXPECT_EQ(showCreate(), fromSchema_);
  auto count = db().pool().queryOne("SELECT COUNT(*) FROM qel_language");
  ASSERT_TRUE(count);
  EXPECT_EQ(count->u64(0), 30u);

  // Again, with the index there: nothing changes and nothing fails.
  r = db::RunMigrations(db().pool());
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(showCreate(), fromSchema_);
}

// EXPLAIN: id, select_type, table, type, possible_keys, key, key_len, ref, rows, Extra.
TEST_F(LanguageIndexMigrationTest, TheDefaultLookupIsAnsweredFromTheIndexWhilePlanned) {
  const std::string explain = "EXPLAIN " + std::string(LangsRepo::kDefaultIDSql);
  constexpr const char* kOptimizedAway = "Select tables optimized away";
  LangsRepo repo(db().pool());
  // Without the index the server reads rows and filters them.
  auto before = db().pool().queryOne(explain);
  ASSERT_TRUE(before) << before.error().text();
  EXPECT_EQ(before->str(9).find(kOptimizedAway), std::string::npos) << before->str(9);
  auto id = RunSync(repo.GetDefaultIDAsync());
  ASSERT_TRUE(id) << id.error().text();
  EXPECT_EQ(*id, 12u);

  ASSERT_TRUE(db::RunMigrations(db().pool()));
  auto plan = db().pool().queryOne(explain);
  ASSERT_TRUE(plan) << plan.error().text();
  EXPECT_EQ(plan->str(9), kOptimizedAway);
  // The same answer: the lowest id among the defaults not deleted.
  id = RunSync(repo.GetDefaultIDAsync());
  ASSERT_TRUE(id) << id.error().text();
  EXPECT_EQ(*id, 12u);

  // No default left: not found, as before.
  ASSERT_TRUE(db().exec("UPDATE qel_language SET is_default = 0"));
  id = RunSync(repo.GetDefaultIDAsync());
  ASSERT_FALSE(id);
  EXPECT_TRUE(id.error().is(db::ErrRecordNotFound)) << id.error().text();
}

TEST_F(LanguageIndexMigrationTest, ConcurrentRunsAllSucceed) {
  std::vector<std::unique_ptr<db::Pool>> pools;
  for (int i = 0; i < 6; ++i) {
    auto p = db::Pool::Open(db().config());
    ASSERT_TRUE(p) << p.error().text();
    pools.push_back(std::move(*p));
  }
  std::vector<std::string> errors(pools.size());
  std::vector<std::thread> threads;
  for (size_t i = 0; i < pools.size(); ++i) {
    threads.emplace_back([&, i] {
      auto r = db::RunMigrations(*pools[i]);
      if (!r) errors[i] = r.error().text();
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& e : errors) EXPECT_EQ(e, "");
  EXPECT_EQ(defaultIndexColumns(), kIndexColumns);
}

}  // namespace
}  // namespace qel::i18n
