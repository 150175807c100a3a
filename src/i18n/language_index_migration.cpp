#include "i18n/language_index_migration.hpp"

#include <string_view>

#include "db/schema_migration.hpp"

namespace qel::i18n {
namespace {

constexpr std::string_view kTable = "qel_language";

// Serves the lowest id with `is_default = 1 AND deleted_at IS NULL`: the first entry of its range.
constexpr db::IndexDef kIndexes[] = {
    {"idx_language_default",
     "CREATE INDEX idx_language_default ON qel_language (is_default, deleted_at, id)"},
};

Result<void> migrate(db::Pool::Tx& tx) {
  QEL_TRY(bool exists, db::TableExists(tx, kTable));
  if (!exists) return {};
  return db::AddMissingIndexes(tx, kTable, kIndexes);
}

}  // namespace

Result<void> MigrateLanguageIndexes(db::Pool& pool) {
  auto done = db::UnderMigrationLock(pool, kTable, migrate);
  if (!done) return Fail(wrap("failed to migrate qel_language", done.error()));
  return {};
}

}  // namespace qel::i18n
