/*
 * Creates the history table with one statement that does nothing when the table is already there.
 */
#include "product/product_tables.hpp"

#include <string_view>

namespace qel::product {
namespace {

// The first index lists one text row's history in id order; the second finds entries by age
// without scanning the table.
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
    "PRIMARY KEY (id), "
    "KEY idx_qel_product_history_row (id_product, id_shop, id_lang, id), "
    "KEY idx_qel_product_history_created_at (created_at)"
    ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci";

}  // namespace

Result<void> EnsureProductTables(db::Pool& db) {
  // An existing table is left as it is, so editing the definition above does not alter it.
  auto done = db.exec(kCreateHistory);
  if (!done) return Fail(wrap("failed to create the product history table", done.error()));
  return {};
}

}  // namespace qel::product
