// A private database per test suite on the MariaDB server that scripts/test starts
// (QEL_TEST_DB_HOST, QEL_TEST_DB_PORT, QEL_TEST_DB_USER, QEL_TEST_DB_PASSWORD), created from
// db/schema.sql (and db/seed.sql when asked) and dropped at the end.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "config/config.hpp"
#include "core/result.hpp"
#include "db/pool.hpp"

namespace qel::testing {

class TestDb {
 public:
  // The address of the test server, or nullopt when QEL_TEST_DB_HOST is unset.
  static std::optional<config::DatabaseConfig> ServerConfig();
  // A fresh uniquely named database with the schema (and the demo data with `seed`).
  static Result<std::unique_ptr<TestDb>> Create(bool seed = false);
  ~TestDb();

  // Settings that reach the new database (pool limits 10 open, 5 idle, one hour).
  const config::DatabaseConfig& config() const { return cfg_; }
  db::Pool& pool() { return *pool_; }
  const std::string& name() const { return cfg_.Name; }
  // Runs SQL text (several statements allowed) on an administrative connection of this
  // database; for fixtures only, never with outside input.
  Result<void> exec(std::string_view sql) const;
  // Runs the statements of a file of the source tree (path relative to QEL_SOURCE_DIR).
  Result<void> execFile(std::string_view relativePath) const;

 private:
  explicit TestDb(config::DatabaseConfig cfg) : cfg_(std::move(cfg)) {}
  config::DatabaseConfig cfg_;
  std::unique_ptr<db::Pool> pool_;
};

// Runs SQL text (several statements allowed) against `cfg` (its Name may be empty).
Result<void> ExecAdminSql(const config::DatabaseConfig& cfg, std::string_view sql);

// The DB_* settings that point the server program at `cfg`'s database.
std::map<std::string, std::string> DatabaseEnv(const config::DatabaseConfig& cfg);

// The reason to skip when no test server is configured.
inline constexpr std::string_view kNoTestDbReason =
    "QEL_TEST_DB_HOST is not set: MariaDB tests run under scripts/test";

// A fixture with one database per test suite: `db()` in the tests. Suites are skipped when no
// test server is configured; they fail when one is configured but unusable.
template <bool Seed>
class DbSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!TestDb::ServerConfig()) return;
    auto created = TestDb::Create(Seed);
    if (created) {
      db_ = std::move(*created);
    } else {
      error_ = created.error().text();
    }
  }
  static void TearDownTestSuite() {
    db_.reset();
    error_.clear();
  }
  void SetUp() override {
    if (!TestDb::ServerConfig()) GTEST_SKIP() << kNoTestDbReason;
    ASSERT_NE(db_, nullptr) << "test database: " << error_;
  }
  static TestDb& db() { return *db_; }

 private:
  inline static std::unique_ptr<TestDb> db_;
  inline static std::string error_;
};

using DbTest = DbSuite<false>;
using SeededDbTest = DbSuite<true>;

}  // namespace qel::testing
