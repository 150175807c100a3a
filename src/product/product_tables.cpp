/*
 * Creates the history and basis tables and brings an older history table up to the current
 * columns. The history table has to exist before its columns can be read, so its creation comes
 * before the migration. The first failure ends the run, and a later run passes over whatever is
 * already in place.
 */
#include "product/product_tables.hpp"

#include <set>
#include <string>
#include <string_view>

#include "db/schema_migration.hpp"

namespace qel::product {
namespace {

// IF NOT EXISTS leaves an existing table as it is, so a column added here also needs a step in
// addDraftColumns. The row key ends in id, which lets the history of one text be read in insertion
// order.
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

// With source_lang in the primary key, a saved text has one basis row per source language.
constexpr std::string_view kCreateBasis =
    "CREATE TABLE IF NOT EXISTS qel_product_text_basis ("
    "id_product int unsigned NOT NULL, "
    "id_shop int unsigned NOT NULL, "
    "id_lang int unsigned NOT NULL, "
    "source_lang int unsigned NOT NULL, "
    "source_digest char(32) NOT NULL, "
    "saved_at datetime(3) NULL, "
    "PRIMARY KEY (id_product, id_shop, id_lang, source_lang), "
    "KEY idx_qel_product_text_basis_pair (id_shop, id_lang, source_lang, id_product)"
    ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci";

// History tables made before drafts could be approved lack the columns naming the draft.
Result<void> addDraftColumns(db::Pool::Tx& tx) {
  // Each column is checked separately because MySQL commits every ALTER TABLE on its own: a run
  // that stopped after job_id goes on with draft_id.
  QEL_TRY(std::set<std::string> columns, db::ColumnNames(tx, "qel_product_history"));
  if (!columns.contains("job_id")) {
    QEL_TRY_VOID(tx.exec("ALTER TABLE qel_product_history ADD COLUMN job_id bigint unsigned NULL"));
  }
  if (!columns.contains("draft_id")) {
    QEL_TRY_VOID(
        tx.exec("ALTER TABLE qel_product_history ADD COLUMN draft_id bigint unsigned NULL"));
  }
  return {};
}

}  // namespace

Result<void> EnsureProductTables(db::Pool& db) {
  auto done = db.exec(kCreateHistory);
  if (!done) return Fail(wrap("failed to create the product history table", done.error()));
  // Without the lock, two processes could both find a column missing, and the second ALTER would
  // fail on a duplicate column.
  auto migrated = db::UnderMigrationLock(db, "qel_product_history", addDraftColumns);
  if (!migrated) return Fail(wrap("failed to migrate qel_product_history", migrated.error()));
  auto basis = db.exec(kCreateBasis);
  if (!basis) return Fail(wrap("failed to create the product text basis table", basis.error()));
  return {};
}

}  // namespace qel::product
