#include "db/refresh_token_migration.hpp"

#include <fmt/format.h>

#include <set>
#include <string>
#include <string_view>

#include "core/text.hpp"

namespace qel::db {
namespace {

constexpr std::string_view kCreateTable =
    "CREATE TABLE IF NOT EXISTS qel_refresh_tokens ("
    "id bigint unsigned NOT NULL AUTO_INCREMENT, "
    "customer_id bigint unsigned NOT NULL, "
    "token_hash varchar(64) NOT NULL, "
    "expires_at datetime(3) NOT NULL, "
    "created_at datetime(3) NULL, "
    "PRIMARY KEY (id), "
    "KEY idx_qel_refresh_tokens_customer_id (customer_id), "
    "UNIQUE KEY idx_qel_refresh_tokens_token_hash (token_hash)"
    ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci";

struct ColumnDef {
  std::string_view name;
  std::string_view ddl;
};
constexpr ColumnDef kColumns[] = {
    {"id", "ALTER TABLE qel_refresh_tokens ADD COLUMN id bigint unsigned NOT NULL "
           "AUTO_INCREMENT PRIMARY KEY FIRST"},
    {"customer_id", "ALTER TABLE qel_refresh_tokens ADD COLUMN customer_id bigint unsigned NOT NULL"},
    {"token_hash", "ALTER TABLE qel_refresh_tokens ADD COLUMN token_hash varchar(64) NOT NULL"},
    {"expires_at", "ALTER TABLE qel_refresh_tokens ADD COLUMN expires_at datetime(3) NOT NULL"},
    {"created_at", "ALTER TABLE qel_refresh_tokens ADD COLUMN created_at datetime(3) NULL"},
};

struct IndexDef {
  std::string_view name;
  std::string_view ddl;
};
constexpr IndexDef kIndexes[] = {
    {"idx_qel_refresh_tokens_customer_id",
     "CREATE INDEX idx_qel_refresh_tokens_customer_id ON qel_refresh_tokens (customer_id)"},
    {"idx_qel_refresh_tokens_token_hash",
     "CREATE UNIQUE INDEX idx_qel_refresh_tokens_token_hash ON qel_refresh_tokens (token_hash)"},
};

// The lock is per database, so separate databases on one server never wait for each other.
constexpr std::string_view kLockName = "LEFT(CONCAT('qel_refresh_tokens:', DATABASE()), 64)";
constexpr int kLockTimeoutSeconds = 30;

Result<std::set<std::string>> names(Pool::Tx& tx, std::string_view sql) {
  QEL_TRY(std::vector<Row> rows, tx.query(sql, {std::string("qel_refresh_tokens")}));
  std::set<std::string> out;
  for (const Row& r : rows) out.insert(ToLower(r.str(0)));
  return out;
}

Result<void> migrate(Pool::Tx& tx) {
  QEL_TRY(std::set<std::string> tables,
          names(tx, "SELECT TABLE_NAME FROM information_schema.TABLES "
                    "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ?"));
  if (tables.empty()) {
    QEL_TRY_VOID(tx.exec(kCreateTable));
    return {};
  }
  QEL_TRY(std::set<std::string> columns,
          names(tx, "SELECT COLUMN_NAME FROM information_schema.COLUMNS "
                    "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ?"));
  for (const ColumnDef& c : kColumns) {
    if (!columns.contains(std::string(c.name))) QEL_TRY_VOID(tx.exec(c.ddl));
  }
  QEL_TRY(std::set<std::string> indexes,
          names(tx, "SELECT DISTINCT INDEX_NAME FROM information_schema.STATISTICS "
                    "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ?"));
  for (const IndexDef& i : kIndexes) {
    if (!indexes.contains(std::string(i.name))) QEL_TRY_VOID(tx.exec(i.ddl));
  }
  return {};
}

}  // namespace

Result<void> MigrateRefreshTokens(Pool& pool) {
  // Without a database there is nothing to bring up to date; start-up goes on.
  if (!pool.everConnected()) return {};
  auto done = pool.transaction([](Pool::Tx& tx) -> Result<void> {
    QEL_TRY(std::vector<Row> lock,
            tx.query(fmt::format("SELECT GET_LOCK({}, {})", kLockName, kLockTimeoutSeconds)));
    if (lock.empty() || lock[0].i64(0) != 1) {
      return Fail(Error("timed out waiting for the migration lock"));
    }
    Result<void> migrated = migrate(tx);
    (void)tx.query(fmt::format("SELECT RELEASE_LOCK({})", kLockName));
    return migrated;
  });
  if (!done) return Fail(wrap("failed to migrate qel_refresh_tokens", done.error()));
  return {};
}

}  // namespace qel::db
