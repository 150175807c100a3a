/*
 * Creates the tables behind translation jobs: the jobs, their items and the drafts.
 * EnsureCatalogueTables runs the statements in order and can be called again, because each one
 * skips a table that exists.
 */
#include "catalogue/catalogue_tables.hpp"

#include <array>
#include <string_view>

namespace qel::catalogue {
namespace {

// IF NOT EXISTS also means that a column or key edited here does not reach a table already
// created; that needs its own ALTER. Adjacent literals join into one statement, so the comma after
// each closing COLLATE line matters: without it two statements would merge and the last of the 3
// elements would be left empty. Items and drafts point to their job through job_id with no foreign
// key, so the database does not cascade deletes. A draft's job_id may be NULL, an item's may not.
constexpr std::array<std::string_view, 3> kCreate = {
    "CREATE TABLE IF NOT EXISTS qel_translation_jobs ("
    "id bigint unsigned NOT NULL AUTO_INCREMENT, "
    "id_shop int unsigned NOT NULL, "
    "source_lang int unsigned NOT NULL, "
    "target_langs varchar(255) NOT NULL, "
    "selection varchar(16) NOT NULL, "
    "state varchar(16) NOT NULL, "
    "pause_reason varchar(16) NULL, "
    "created_by bigint unsigned NOT NULL, "
    "created_at datetime(3) NOT NULL, "
    "started_at datetime(3) NULL, "
    "finished_at datetime(3) NULL, "
    "estimate_tokens bigint unsigned NOT NULL DEFAULT 0, "
    "PRIMARY KEY (id), "
    "KEY idx_qel_translation_jobs_owner (created_by, id), "
    "KEY idx_qel_translation_jobs_state (state) "
    ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci",
    "CREATE TABLE IF NOT EXISTS qel_translation_job_items ("
    "id bigint unsigned NOT NULL AUTO_INCREMENT, "
    "job_id bigint unsigned NOT NULL, "
    "id_product int unsigned NOT NULL, "
    "id_shop int unsigned NOT NULL, "
    "target_lang int unsigned NOT NULL, "
    "source_digest char(32) NOT NULL, "
    "state varchar(16) NOT NULL, "
    "attempts tinyint unsigned NOT NULL DEFAULT 0, "
    "next_attempt_at datetime(3) NOT NULL, "
    "lease_owner char(32) NULL, "
    "lease_until datetime(3) NULL, "
    "error varchar(255) NULL, "
    "input_tokens int unsigned NOT NULL DEFAULT 0, "
    "output_tokens int unsigned NOT NULL DEFAULT 0, "
    "draft_id bigint unsigned NULL, "
    "finished_at datetime(3) NULL, "
    "PRIMARY KEY (id), "
    "KEY idx_qel_translation_job_items_claim (job_id, state, next_attempt_at, id), "
    "KEY idx_qel_translation_job_items_lease (state, lease_until), "
    "KEY idx_qel_translation_job_items_finished (finished_at) "
    ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci",
    "CREATE TABLE IF NOT EXISTS qel_translation_drafts ("
    "id bigint unsigned NOT NULL AUTO_INCREMENT, "
    "job_id bigint unsigned NULL, "
    "id_product int unsigned NOT NULL, "
    "id_shop int unsigned NOT NULL, "
    "id_lang int unsigned NOT NULL, "
    "source_lang int unsigned NOT NULL, "
    "source_digest char(32) NOT NULL, "
    "texts mediumtext NOT NULL, "
    "target_tag varchar(40) NULL, "
    "flagged tinyint(1) NOT NULL DEFAULT 0, "
    "state varchar(16) NOT NULL, "
    "created_by bigint unsigned NOT NULL, "
    "created_at datetime(3) NOT NULL, "
    "decided_by bigint unsigned NULL, "
    "decided_at datetime(3) NULL, "
    "PRIMARY KEY (id), "
    "KEY idx_qel_translation_drafts_row (id_product, id_shop, id_lang, state), "
    "KEY idx_qel_translation_drafts_lang (id_shop, id_lang, state, id), "
    "KEY idx_qel_translation_drafts_job (job_id, state, id) "
    ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci"};

}  // namespace

// Stops at the first failure and returns it with the database's reason. Tables created before that
// stay, as MariaDB commits each CREATE TABLE by itself, and a later call passes over them and goes
// on with the rest.
Result<void> EnsureCatalogueTables(db::Pool& db) {
  for (std::string_view ddl : kCreate) {
    auto done = db.exec(ddl);
    if (!done) return Fail(wrap("failed to create the translation job tables", done.error()));
  }
  return {};
}

}  // namespace qel::catalogue
