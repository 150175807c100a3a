// The language, dictionary and translation-version tables.
#include <string_view>

#include "db/schema_migration.hpp"
#include "db/table_migrations.hpp"

namespace qel::db {
namespace {

// A live row has deleted_at NULL. The table itself does not enforce a single default, its column
// comment only asks for it: if live rows 2 and 5 both have is_default = 1, a lookup by lowest id
// takes 2. lang_code has room for a form such as "en-us", iso_code for "en" alone.
constexpr std::string_view kCreateLanguage =
    "CREATE TABLE IF NOT EXISTS qel_language ("
    "id bigint unsigned NOT NULL AUTO_INCREMENT, "
    "created_at datetime(3) NOT NULL, "
    "updated_at datetime(3) NULL, "
    "deleted_at datetime(3) NULL, "
    "name varchar(128) NOT NULL, "
    "iso_code varchar(2) NOT NULL, "
    "lang_code varchar(5) NOT NULL, "
    "date_format varchar(32) NOT NULL, "
    "date_format_short varchar(32) NOT NULL, "
    "rtl boolean NOT NULL DEFAULT 0, "
    "is_default boolean NOT NULL DEFAULT 0 COMMENT 'there should be only one default language', "
    "active boolean NOT NULL DEFAULT 1, "
    "flag varchar(16) NOT NULL, "
    "PRIMARY KEY (id), "
    "KEY idx_language_deleted_at (deleted_at), "
    "KEY idx_language_default (is_default, deleted_at, id)"
    ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci";

// idx_language_default serves the default-language lookup of nearly every request: the lowest
// id with `is_default = 1 AND deleted_at IS NULL` is the first entry of its range.
constexpr IndexDef kLanguageIndexes[] = {
    {"idx_language_deleted_at",
     "CREATE INDEX idx_language_deleted_at ON qel_language (deleted_at)"},
    {"idx_language_default",
     "CREATE INDEX idx_language_default ON qel_language (is_default, deleted_at, id)"},
};

// The unique key compares names under utf8mb4_unicode_ci, which ignores case: "Shop" and "shop"
// count as the same name, and the second insert fails.
constexpr std::string_view kCreateScopes =
    "CREATE TABLE IF NOT EXISTS qel_scopes ("
    "id bigint unsigned NOT NULL AUTO_INCREMENT, "
    "name varchar(255) NOT NULL, "
    "PRIMARY KEY (id), "
    "UNIQUE KEY uk_scopes_name (name)"
    ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci";

// On a table that already holds two equal names this statement fails, so such rows must be merged
// before the index can be added.
constexpr IndexDef kScopeIndexes[] = {
    {"uk_scopes_name", "CREATE UNIQUE INDEX uk_scopes_name ON qel_scopes (name)"},
};

// The id is what qel_translations stores as component_id, so its type must stay bigint unsigned in
// both tables: InnoDB refuses a foreign key between integer columns of different size or sign.
constexpr std::string_view kCreateComponents =
    "CREATE TABLE IF NOT EXISTS qel_components ("
    "id bigint unsigned NOT NULL AUTO_INCREMENT, "
    "name varchar(255) NOT NULL, "
    "PRIMARY KEY (id), "
    "UNIQUE KEY uk_components_name (name)"
    ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci";

constexpr IndexDef kComponentIndexes[] = {
    {"uk_components_name", "CREATE UNIQUE INDEX uk_components_name ON qel_components (name)"},
};

// One text for each language, scope, component and key; `key` is quoted because it is a reserved
// word. The primary key takes up to 3 * 8 + 255 * 4 = 1044 bytes of column data, so widening `key`
// counts against InnoDB's index size limit. RESTRICT refuses to delete a language, scope or
// component that still has translations; setting deleted_at on a language is not affected.
constexpr std::string_view kCreateTranslations =
    "CREATE TABLE IF NOT EXISTS qel_translations ("
    "lang_id bigint unsigned NOT NULL, "
    "scope_id bigint unsigned NOT NULL, "
    "component_id bigint unsigned NOT NULL, "
    "`key` varchar(255) NOT NULL, "
    "data text NULL, "
    "PRIMARY KEY (lang_id, scope_id, component_id, `key`), "
    "KEY idx_qel_translations_scope_id (scope_id), "
    "KEY idx_qel_translations_component_id (component_id), "
    "CONSTRAINT fk_qel_translations_language FOREIGN KEY (lang_id) REFERENCES qel_language (id) "
    "ON UPDATE RESTRICT ON DELETE RESTRICT, "
    "CONSTRAINT fk_qel_translations_scope FOREIGN KEY (scope_id) REFERENCES qel_scopes (id) "
    "ON UPDATE RESTRICT ON DELETE RESTRICT, "
    "CONSTRAINT fk_qel_translations_component FOREIGN KEY (component_id) "
    "REFERENCES qel_components (id) ON UPDATE RESTRICT ON DELETE RESTRICT"
    ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci";

// InnoDB needs an index that starts with each foreign key column. The primary key starts with
// lang_id and serves that one; scope_id and component_id stand later in it and need their own.
constexpr IndexDef kTranslationIndexes[] = {
    {"idx_qel_translations_scope_id",
     "CREATE INDEX idx_qel_translations_scope_id ON qel_translations (scope_id)"},
    {"idx_qel_translations_component_id",
     "CREATE INDEX idx_qel_translations_component_id ON qel_translations (component_id)"},
};

// One row, bumped by every reload on any instance; each instance watches it.
constexpr std::string_view kCreateTranslationVersion =
    "CREATE TABLE IF NOT EXISTS qel_translation_version ("
    "id tinyint unsigned NOT NULL, "
    "version bigint unsigned NOT NULL, "
    "PRIMARY KEY (id)"
    ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci";

}  // namespace

Result<void> MigrateLanguageTable(Pool::Tx& tx) {
  return MigrateTable(
      tx, {.name = "qel_language", .create = kCreateLanguage, .indexes = kLanguageIndexes});
}

Result<void> MigrateScopesTable(Pool::Tx& tx) {
  return MigrateTable(tx,
                      {.name = "qel_scopes", .create = kCreateScopes, .indexes = kScopeIndexes});
}

Result<void> MigrateComponentsTable(Pool::Tx& tx) {
  return MigrateTable(
      tx, {.name = "qel_components", .create = kCreateComponents, .indexes = kComponentIndexes});
}

// Must run after the language, scopes and components tables exist: on an empty database the create
// statement fails when a table it references is missing. The order in migration_list.cpp provides
// for this.
Result<void> MigrateTranslationsTable(Pool::Tx& tx) {
  return MigrateTable(
      tx,
      {.name = "qel_translations", .create = kCreateTranslations, .indexes = kTranslationIndexes});
}

// Creates the table only, without its row. id is not AUTO_INCREMENT, so whoever inserts the row
// must name the id, and later updates must use the same one.
Result<void> MigrateTranslationVersionTable(Pool::Tx& tx) {
  return MigrateTable(tx, {.name = "qel_translation_version", .create = kCreateTranslationVersion});
}

}  // namespace qel::db
