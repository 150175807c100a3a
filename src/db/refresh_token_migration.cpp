/*
 * Describes the table of refresh tokens as data and hands it to the shared migration code. A
 * missing table is made by one CREATE statement; an existing one is compared by name with the
 * column and index lists and gets what it lacks. One entry point works inside a transaction the
 * caller already has, the other starts from the pool and passes the first on as the step to run.
 */
#include "db/refresh_token_migration.hpp"

#include <string_view>

#include "db/migrations.hpp"
#include "db/schema_migration.hpp"
#include "db/table_migrations.hpp"

namespace qel::db {
namespace {

// Used for look-ups only: the statements below spell the table name out, so changing this constant
// alone would make them disagree.
constexpr std::string_view kTable = "qel_refresh_tokens";

constexpr std::string_view kCreateTable =
    "CREATE TABLE IF NOT EXISTS qel_refresh_tokens ("
    "id bigint unsigned NOT NULL AUTO_INCREMENT, "
    "customer_id bigint unsigned NOT NULL, "
    "token_hash varchar(64) NOT NULL, "
    "expires_at datetime(3) NOT NULL, "
    "created_at datetime(3) NULL, "
    "last_used_at datetime(3) NULL, "
    "user_agent varchar(255) NOT NULL DEFAULT '', "
    "client_address varchar(64) NOT NULL DEFAULT '', "
    "signed_out_at datetime(3) NULL, "
    "PRIMARY KEY (id), "
    "KEY idx_qel_refresh_tokens_customer_id (customer_id), "
    "UNIQUE KEY idx_qel_refresh_tokens_token_hash (token_hash)"
    ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci";

// Lists every column of the CREATE statement, so even a table with few of them is completed. The
// id is added as PRIMARY KEY in the same statement because MySQL accepts an AUTO_INCREMENT column
// only if it is a key.
constexpr ColumnDef kColumns[] = {
    {"id", "ALTER TABLE qel_refresh_tokens ADD COLUMN id bigint unsigned NOT NULL "
           "AUTO_INCREMENT PRIMARY KEY FIRST"},
    {"customer_id", "ALTER TABLE qel_refresh_tokens ADD COLUMN customer_id bigint unsigned NOT NULL"},
    {"token_hash", "ALTER TABLE qel_refresh_tokens ADD COLUMN token_hash varchar(64) NOT NULL"},
    {"expires_at", "ALTER TABLE qel_refresh_tokens ADD COLUMN expires_at datetime(3) NOT NULL"},
    {"created_at", "ALTER TABLE qel_refresh_tokens ADD COLUMN created_at datetime(3) NULL"},
    // What the list of signed-in devices shows of each session.
    {"last_used_at", "ALTER TABLE qel_refresh_tokens ADD COLUMN last_used_at datetime(3) NULL"},
    {"user_agent",
     "ALTER TABLE qel_refresh_tokens ADD COLUMN user_agent varchar(255) NOT NULL DEFAULT ''"},
    {"client_address",
     "ALTER TABLE qel_refresh_tokens ADD COLUMN client_address varchar(64) NOT NULL DEFAULT ''"},
    // Set by a plain sign-out, which leaves the access tokens of the session valid until exp.
    {"signed_out_at",
     "ALTER TABLE qel_refresh_tokens ADD COLUMN signed_out_at datetime(3) NULL"},
};

// These run after the columns they name are in place. The unique one cannot be created while two
// rows share a token_hash, and that error is returned.
constexpr IndexDef kIndexes[] = {
    {"idx_qel_refresh_tokens_customer_id",
     "CREATE INDEX idx_qel_refresh_tokens_customer_id ON qel_refresh_tokens (customer_id)"},
    {"idx_qel_refresh_tokens_token_hash",
     "CREATE UNIQUE INDEX idx_qel_refresh_tokens_token_hash ON qel_refresh_tokens (token_hash)"},
};

}  // namespace

Result<void> MigrateRefreshTokensTable(Pool::Tx& tx) {
  return MigrateTable(
      tx, {.name = kTable, .create = kCreateTable, .columns = kColumns, .indexes = kIndexes});
}

Result<void> MigrateRefreshTokens(Pool& pool) {
  return RunMigration(pool, {kTable, MigrateRefreshTokensTable});
}

}  // namespace qel::db
