// The tables of translation quality: the glossary terms of each shop and language pair, the
// history of every change to a term (kept after the term is deleted), and each language's style.
#include <string_view>

#include "db/schema_migration.hpp"
#include "db/table_migrations.hpp"

namespace qel::db {
namespace {

// source_fold is the source case-folded, compared byte for byte: the terms a new one could
// duplicate are found (and locked) through it.
constexpr std::string_view kCreateGlossaryTerms =
    "CREATE TABLE IF NOT EXISTS qel_glossary_terms ("
    "id bigint unsigned NOT NULL AUTO_INCREMENT, "
    "id_shop int unsigned NOT NULL, "
    "source_lang int unsigned NOT NULL, "
    "target_lang int unsigned NOT NULL, "
    "source varchar(200) NOT NULL, "
    "source_fold varchar(200) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NOT NULL, "
    "target varchar(200) NOT NULL, "
    "kind varchar(16) NOT NULL, "
    "case_sensitive tinyint(1) NOT NULL DEFAULT 1, "
    "note varchar(500) NOT NULL DEFAULT '', "
    "updated_at datetime(3) NOT NULL, "
    "updated_by bigint unsigned NOT NULL, "
    "PRIMARY KEY (id), "
    "KEY idx_qel_glossary_terms_source (id_shop, source_lang, target_lang, source_fold)"
    ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci";

// The same key as in the create statement, under the same name. CREATE TABLE IF NOT EXISTS leaves
// an existing table as it stands, so a key written only there would not reach one; change both
// together.
constexpr IndexDef kGlossaryTermIndexes[] = {
    {"idx_qel_glossary_terms_source",
     "CREATE INDEX idx_qel_glossary_terms_source "
     "ON qel_glossary_terms (id_shop, source_lang, target_lang, source_fold)"},
};

// term_id has no foreign key to qel_glossary_terms: with a restricting one a term with history
// could not be deleted, with a cascading one its history would go too. before_term and after_term
// may each be NULL, so a change with only one side fits.
constexpr std::string_view kCreateGlossaryHistory =
    "CREATE TABLE IF NOT EXISTS qel_glossary_history ("
    "id bigint unsigned NOT NULL AUTO_INCREMENT, "
    "term_id bigint unsigned NOT NULL, "
    "action varchar(16) NOT NULL, "
    "changed_by bigint unsigned NOT NULL, "
    "changed_at datetime(3) NOT NULL, "
    "before_term text NULL, "
    "after_term text NULL, "
    "PRIMARY KEY (id), "
    "KEY idx_qel_glossary_history_term (term_id, id)"
    ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci";

// With id second, the entries of one term lie in the index in insertion order: for term 7 with
// entries 3, 9 and 12, both oldest-first and newest-first reads need no sort.
constexpr IndexDef kGlossaryHistoryIndexes[] = {
    {"idx_qel_glossary_history_term",
     "CREATE INDEX idx_qel_glossary_history_term ON qel_glossary_history (term_id, id)"},
};

// lang_id is the primary key and not AUTO_INCREMENT: the writer supplies it, and a second row for
// the same language is refused. A NULL formality stays distinct from every stored value, while a
// note left out becomes ''.
constexpr std::string_view kCreateLanguageStyles =
    "CREATE TABLE IF NOT EXISTS qel_language_styles ("
    "lang_id bigint unsigned NOT NULL, "
    "formality varchar(16) NULL, "
    "note varchar(500) NOT NULL DEFAULT '', "
    "updated_at datetime(3) NOT NULL, "
    "updated_by bigint unsigned NOT NULL, "
    "PRIMARY KEY (lang_id)"
    ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci";

}  // namespace

// MariaDB commits implicitly on CREATE TABLE and CREATE INDEX, so rolling back `tx` does not undo
// them.
Result<void> MigrateGlossaryTermsTable(Pool::Tx& tx) {
  return MigrateTable(tx, {.name = "qel_glossary_terms",
                           .create = kCreateGlossaryTerms,
                           .indexes = kGlossaryTermIndexes});
}

Result<void> MigrateGlossaryHistoryTable(Pool::Tx& tx) {
  return MigrateTable(tx, {.name = "qel_glossary_history",
                           .create = kCreateGlossaryHistory,
                           .indexes = kGlossaryHistoryIndexes});
}

Result<void> MigrateLanguageStylesTable(Pool::Tx& tx) {
  // `.indexes` is left at its default because the primary key is the table's only key.
  return MigrateTable(tx, {.name = "qel_language_styles", .create = kCreateLanguageStyles});
}

}  // namespace qel::db
