// The account tables beside qel_refresh_tokens (db/refresh_token_migration.cpp).
#include <string_view>

#include "db/schema_migration.hpp"
#include "db/table_migrations.hpp"

namespace qel::db {
namespace {

// The unique key covers email alone, so a row with deleted_at set still occupies its address, and
// the case-insensitive collation makes addresses that differ only in case collide. Columns such as
// role and is_active have a default but also allow NULL: the default applies when an insert leaves
// the column out, so readers must be ready for NULL.
constexpr std::string_view kCreateCustomers =
    "CREATE TABLE IF NOT EXISTS qel_customers ("
    "id bigint unsigned NOT NULL AUTO_INCREMENT, "
    "email varchar(255) NOT NULL, "
    "password varchar(255) NULL, "
    "first_name varchar(100) NULL, "
    "last_name varchar(100) NULL, "
    "role varchar(20) NULL DEFAULT 'user', "
    "provider varchar(20) NULL DEFAULT 'local', "
    "provider_id varchar(255) NULL, "
    "avatar_url varchar(500) NULL, "
    "is_active boolean NULL DEFAULT true, "
    "email_verified boolean NULL DEFAULT false, "
    "email_verification_token varchar(255) NULL, "
    "email_verification_expires datetime(3) NULL, "
    "password_reset_token varchar(255) NULL, "
    "password_reset_expires datetime(3) NULL, "
    "last_password_reset_request datetime(3) NULL, "
    "last_login_at datetime(3) NULL, "
    "lang varchar(10) NULL DEFAULT 'en', "
    "created_at datetime(3) NULL, "
    "updated_at datetime(3) NULL, "
    "deleted_at datetime(3) NULL, "
    "PRIMARY KEY (id), "
    "UNIQUE KEY idx_qel_customers_email (email), "
    "KEY idx_qel_customers_deleted_at (deleted_at)"
    ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci";

// Each entry repeats a key of the CREATE TABLE above with the same name, columns and uniqueness;
// change both together. The unique index cannot be created while two rows share an email.
constexpr IndexDef kCustomerIndexes[] = {
    {"idx_qel_customers_email",
     "CREATE UNIQUE INDEX idx_qel_customers_email ON qel_customers (email)"},
    {"idx_qel_customers_deleted_at",
     "CREATE INDEX idx_qel_customers_deleted_at ON qel_customers (deleted_at)"},
};

// The actor's email is stored in the row itself, so it can be read without a customer row, and
// actor_id may be NULL. Old and new values are NOT NULL with an empty default: a missing value and
// an empty one look the same here.
constexpr std::string_view kCreateCustomerChanges =
    "CREATE TABLE IF NOT EXISTS qel_customer_changes ("
    "id bigint unsigned NOT NULL AUTO_INCREMENT, "
    "customer_id bigint unsigned NOT NULL, "
    "actor_id bigint unsigned NULL, "
    "actor_email varchar(255) NOT NULL DEFAULT '', "
    "field varchar(32) NOT NULL, "
    "old_value varchar(255) NOT NULL DEFAULT '', "
    "new_value varchar(255) NOT NULL DEFAULT '', "
    "created_at datetime(3) NOT NULL, "
    "PRIMARY KEY (id), "
    "KEY idx_qel_customer_changes_customer_id (customer_id, id)"
    ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci";

// With id second, the changes of one customer come out of the index in the order of their ids,
// without a sort.
constexpr IndexDef kCustomerChangeIndexes[] = {
    {"idx_qel_customer_changes_customer_id",
     "CREATE INDEX idx_qel_customer_changes_customer_id ON qel_customer_changes (customer_id, id)"},
};

// The ascii_bin collation compares buckets byte by byte, so case matters and each character takes
// one byte. The hits column has no default: an insert has to supply it.
constexpr std::string_view kCreateAttemptWindows =
    "CREATE TABLE IF NOT EXISTS qel_attempt_windows ("
    "bucket char(64) NOT NULL, "
    "hits text NOT NULL, "
    "expires_at datetime(3) NOT NULL, "
    "PRIMARY KEY (bucket), "
    "KEY idx_qel_attempt_windows_expires_at (expires_at)"
    ") ENGINE=InnoDB DEFAULT CHARSET=ascii COLLATE=ascii_bin";

// Lets rows be found by expiry time without reading the whole table, which the primary key on
// bucket cannot do.
constexpr IndexDef kAttemptWindowIndexes[] = {
    {"idx_qel_attempt_windows_expires_at",
     "CREATE INDEX idx_qel_attempt_windows_expires_at ON qel_attempt_windows (expires_at)"},
};

}  // namespace

// MySQL commits implicitly on CREATE TABLE and CREATE INDEX, so rolling back the transaction does
// not undo such statements.
Result<void> MigrateCustomersTable(Pool::Tx& tx) {
  return MigrateTable(
      tx, {.name = "qel_customers", .create = kCreateCustomers, .indexes = kCustomerIndexes});
}

Result<void> MigrateCustomerChangesTable(Pool::Tx& tx) {
  return MigrateTable(tx, {.name = "qel_customer_changes",
                           .create = kCreateCustomerChanges,
                           .indexes = kCustomerChangeIndexes});
}

Result<void> MigrateAttemptWindowsTable(Pool::Tx& tx) {
  return MigrateTable(tx, {.name = "qel_attempt_windows",
                           .create = kCreateAttemptWindows,
                           .indexes = kAttemptWindowIndexes});
}

}  // namespace qel::db
