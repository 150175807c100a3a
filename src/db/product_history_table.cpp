// The history of product-text saves, our own table beside the shop's ps_product_lang.
#include <string_view>

#include "db/schema_migration.hpp"
#include "db/table_migrations.hpp"

namespace qel::db {
namespace {

// The whole current shape, for a database without the table. The columns job_id and draft_id and
// both indexes appear here and again in the lists below, which existing tables go through, so a
// change in one place needs the same change in the other. Both columns allow NULL, so rows saved
// before they existed stay valid.
constexpr std::string_view kCreateHistory =
    "CREATE TABLE IF NOT EXISTS qel_product_history ("
    "id bigint unsigned NOT NULL AUTO_INCREMENT, "
    "id_product int unsigned NOT NULL, "
    "id_shop int unsigned NOT NULL, "
    "id_lang int unsigned NOT NULL, "
    "field varchar(32) NOT NULL, "
    "old_text mediumtext NOT NULL, "
    "new_text mediumtext NOT NULL, "
    "account_id bigint unsigned NOT NULL, "
    "created_at datetime(3) NOT NULL, "
    "job_id bigint unsigned NULL, "
    "draft_id bigint unsigned NULL, "
    "PRIMARY KEY (id), "
    "KEY idx_qel_product_history_row (id_product, id_shop, id_lang, id), "
    "KEY idx_qel_product_history_created_at (created_at)"
    ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci";

// Added when drafts of translation jobs could be approved: which job and draft a save came from.
constexpr ColumnDef kHistoryColumns[] = {
    {"job_id", "ALTER TABLE qel_product_history ADD COLUMN job_id bigint unsigned NULL"},
    {"draft_id", "ALTER TABLE qel_product_history ADD COLUMN draft_id bigint unsigned NULL"},
};

// Matched by name alone, so a new column list under an old name would not reach existing tables.
// With product, shop and language fixed, the first index yields that text's saves in id order.
constexpr IndexDef kHistoryIndexes[] = {
    {"idx_qel_product_history_row",
     "CREATE INDEX idx_qel_product_history_row "
     "ON qel_product_history (id_product, id_shop, id_lang, id)"},
    {"idx_qel_product_history_created_at",
     "CREATE INDEX idx_qel_product_history_created_at ON qel_product_history (created_at)"},
};

}  // namespace

// Takes no lock itself; taking turns between processes is up to the caller.
Result<void> MigrateProductHistoryTable(Pool::Tx& tx) {
  return MigrateTable(
      tx, {.name = "qel_product_history",
           .create = kCreateHistory,
           .columns = kHistoryColumns,
           .indexes = kHistoryIndexes});
}

}  // namespace qel::db
