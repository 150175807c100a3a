// The refresh-token table migration on an empty database, on an incomplete table, repeated and
// concurrent.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "db/refresh_token_migration.hpp"
#include "support/test_db.hpp"

namespace qel::db {
namespace {

using testing::DbTest;

// Checks the refresh-token migration by its effect on a real table: each test puts
// qel_refresh_tokens into a starting state, calls MigrateRefreshTokens and, where a server is
// reachable, reads the table back through SHOW CREATE TABLE and information_schema. SetUp drops
// the table, so a test begins without it and creates whatever partial or reference version it
// needs. The table is shared by the tests of the suite, so they rely on that drop and not on each
// other's order.
class RefreshTokenMigrationTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    // A skip or fatal failure in the base SetUp returns only from that call, so it has to be
    // checked here before db() is used.
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(db().exec("DROP TABLE IF EXISTS qel_refresh_tokens"));
  }
  std::string showCreate() {
    auto row = db().pool().queryOne("SHOW CREATE TABLE qel_refresh_tokens");
    EXPECT_TRUE(row) << row.error().text();
    // Column 0 of SHOW CREATE TABLE is the table name and column 1 the statement. EXPECT_TRUE does
    // not end the function, hence the empty string for a failed query.
    return row ? row->str(1) : "";
  }
  // index name → "unique" or "multiple", with its column.
  std::vector<std::string> indexes() {
    auto rows = db().pool().query(
        "SELECT INDEX_NAME, NON_UNIQUE, COLUMN_NAME FROM information_schema.STATISTICS "
        "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'qel_refresh_tokens' "
        "ORDER BY INDEX_NAME");
    EXPECT_TRUE(rows);
    std::vector<std::string> out;
    for (const Row& r : *rows) {
      // NON_UNIQUE is 0 for a unique index, so the row (PRIMARY, 0, id) becomes "PRIMARY unique
      // id". An index over two columns would give two strings.
      out.push_back(r.str(0) + (r.boolean(1) ? " multiple " : " unique ") + r.str(2));
    }
    return out;
  }
};

// In the order of the query's ORDER BY INDEX_NAME, which ignores case here: "idx_" comes before
// "PRIMARY".
const std::vector<std::string> kExpectedIndexes = {
    "idx_qel_refresh_tokens_customer_id multiple customer_id",
    "idx_qel_refresh_tokens_token_hash unique token_hash",
    "PRIMARY unique id",
};

TEST_F(RefreshTokenMigrationTest, CreatesTheTableAsTheSchemaDefinesIt) {
  // The schema's own definition, as the reference.
  ASSERT_TRUE(db().execFile("db/schema.sql"));
  std::string fromSchema = showCreate();
  ASSERT_TRUE(db().exec("DROP TABLE qel_refresh_tokens"));

  auto r = MigrateRefreshTokens(db().pool());
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(showCreate(), fromSchema);
  EXPECT_EQ(indexes(), kExpectedIndexes);

  // Running again changes nothing.
  ASSERT_TRUE(MigrateRefreshTokens(db().pool()));
  EXPECT_EQ(showCreate(), fromSchema);
}

TEST_F(RefreshTokenMigrationTest, AddsMissingColumnsAndIndexesAndKeepsEverythingElse) {
  // Lacks the unique index on token_hash and five columns, and has a column of its own, note, with
  // a row that must survive.
  ASSERT_TRUE(db().exec(
      "CREATE TABLE qel_refresh_tokens (id bigint unsigned NOT NULL AUTO_INCREMENT PRIMARY KEY, "
      "customer_id bigint unsigned NOT NULL, token_hash varchar(64) NOT NULL, "
      "expires_at datetime(3) NOT NULL, note varchar(20) NULL, "
      "KEY idx_qel_refresh_tokens_customer_id (customer_id)) ENGINE=InnoDB; "
      "INSERT INTO qel_refresh_tokens (customer_id, token_hash, expires_at, note) "
      "VALUES (7, 'abc', '2030-01-01 00:00:00.000', 'kept')"));

  auto r = MigrateRefreshTokens(db().pool());
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(indexes(), kExpectedIndexes);
  auto cols = db().pool().query(
      "SELECT COLUMN_NAME, COLUMN_TYPE, IS_NULLABLE FROM information_schema.COLUMNS "
      "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'qel_refresh_tokens' "
      "ORDER BY ORDINAL_POSITION");
  ASSERT_TRUE(cols);
  std::vector<std::string> got;
  for (const Row& c : *cols) got.push_back(c.str(0) + " " + c.str(1) + " " + c.str(2));
  // The added columns follow note, so existing ones keep their positions. user_agent and
  // client_address arrive as NOT NULL although the table already holds a row.
  EXPECT_EQ(got, (std::vector<std::string>{
                     "id bigint(20) unsigned NO", "customer_id bigint(20) unsigned NO",
                     "token_hash varchar(64) NO", "expires_at datetime(3) NO",
                     "note varchar(20) YES", "created_at datetime(3) YES",
                     "last_used_at datetime(3) YES", "user_agent varchar(255) NO",
                     "client_address varchar(64) NO", "signed_out_at datetime(3) YES"}));
  auto row = db().pool().queryOne("SELECT customer_id, token_hash, note FROM qel_refresh_tokens");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->u64(0), 7u);
  EXPECT_EQ(row->str(2), "kept");

  // Compared with its own first result, not with the schema, because note makes this table differ
  // from it.
  std::string once = showCreate();
  ASSERT_TRUE(MigrateRefreshTokens(db().pool()));
  EXPECT_EQ(showCreate(), once);
}

TEST_F(RefreshTokenMigrationTest, ConcurrentRunsAllSucceed) {
  std::vector<std::unique_ptr<Pool>> pools;
  for (int i = 0; i < 6; ++i) {
    auto p = Pool::Open(db().config());
    ASSERT_TRUE(p) << p.error().text();
    pools.push_back(std::move(*p));
  }
  std::vector<std::thread> threads;
  // Sized before the threads start, and each thread writes only the slot of its own i, so no lock
  // is needed.
  std::vector<std::string> errors(pools.size());
  for (size_t i = 0; i < pools.size(); ++i) {
    threads.emplace_back([&, i] {
      auto r = MigrateRefreshTokens(*pools[i]);
      if (!r) errors[i] = r.error().text();
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& e : errors) EXPECT_EQ(e, "");
  EXPECT_EQ(indexes(), kExpectedIndexes);
}

TEST_F(RefreshTokenMigrationTest, SkippedWhileTheDatabaseWasNeverReached) {
  config::DatabaseConfig down = db().config();
  down.Port = 1;  // nothing listens there
  auto lazy = Pool::Lazy(down);
  // Success here means only that nothing failed; no table was created.
  EXPECT_TRUE(MigrateRefreshTokens(*lazy));
}

}  // namespace
}  // namespace qel::db
