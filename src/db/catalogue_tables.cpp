// The tables of work over many products: what each saved text was written from, translation
// jobs with their items, and the drafts they leave for review.
#include <string_view>

#include "db/schema_migration.hpp"
#include "db/table_migrations.hpp"

namespace qel::db {
namespace {

// source_lang is part of the primary key, so one text of a product can have a row for each
// language it was written from. The digest has to be given on insert, while saved_at may stay
// NULL.
constexpr std::string_view kCreateTextBasis =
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

// The primary key starts with the product and serves questions about one product. This index
// starts with the shop and the pair of languages and ends with the product, so all products of one
// pair can be walked in order.
constexpr IndexDef kTextBasisIndexes[] = {
    {"idx_qel_product_text_basis_pair",
     "CREATE INDEX idx_qel_product_text_basis_pair "
     "ON qel_product_text_basis (id_shop, id_lang, source_lang, id_product)"},
};

// InnoDB keeps rows in the order of the primary key, so the digests of one shop and language lie
// next to each other, sorted by product. That order is why id_product stands last here, unlike in
// qel_product_text_basis.
constexpr std::string_view kCreateTextDigest =
    "CREATE TABLE IF NOT EXISTS qel_product_text_digest ("
    "id_product int unsigned NOT NULL, "
    "id_shop int unsigned NOT NULL, "
    "id_lang int unsigned NOT NULL, "
    "digest char(32) NOT NULL, "
    "PRIMARY KEY (id_shop, id_lang, id_product)"
    ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci";

// The state of each product text per pair of languages kept, counted off its index.
constexpr std::string_view kCreateTextState =
    "CREATE TABLE IF NOT EXISTS qel_catalogue_text_state ("
    "id_product int unsigned NOT NULL, "
    "id_shop int unsigned NOT NULL, "
    "source_lang int unsigned NOT NULL, "
    "id_lang int unsigned NOT NULL, "
    "state enum('missing','stale','draft','current') NOT NULL, "
    "PRIMARY KEY (id_product, id_shop, source_lang, id_lang), "
    "KEY idx_qel_catalogue_text_state_count (id_shop, source_lang, id_lang, state)"
    ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci";

// The three equality columns come before state, so the texts of one pair can be counted by state
// from the index alone. InnoDB also stores the primary key in every secondary index entry, so the
// product ids of a state can be read there too.
constexpr IndexDef kTextStateIndexes[] = {
    {"idx_qel_catalogue_text_state_count",
     "CREATE INDEX idx_qel_catalogue_text_state_count "
     "ON qel_catalogue_text_state (id_shop, source_lang, id_lang, state)"},
};

// The number of texts in each state per pair of languages and shop, kept with the states.
constexpr std::string_view kCreateStateCount =
    "CREATE TABLE IF NOT EXISTS qel_catalogue_state_count ("
    "id_shop int unsigned NOT NULL, "
    "source_lang int unsigned NOT NULL, "
    "id_lang int unsigned NOT NULL, "
    "state enum('missing','stale','draft','current') NOT NULL, "
    "n bigint NOT NULL, "
    "PRIMARY KEY (id_shop, source_lang, id_lang, state)"
    ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci";

// The pairs of languages whose states are kept; counted from the states once built.
constexpr std::string_view kCreateStatePair =
    "CREATE TABLE IF NOT EXISTS qel_catalogue_state_pair ("
    "source_lang int unsigned NOT NULL, "
    "id_lang int unsigned NOT NULL, "
    "built_at datetime(3) NULL, "
    "PRIMARY KEY (source_lang, id_lang)"
    ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci";

// The selection, state and pause_reason columns are plain varchar(16), not an enum as in
// qel_catalogue_text_state: a new value needs no ALTER TABLE, but it must fit 16 characters and
// the database does not check it. One job has a single source language, while its targets share
// one text column of at most 255 characters.
constexpr std::string_view kCreateJobs =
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
    "KEY idx_qel_translation_jobs_state (state)"
    ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci";

// The first index gives one creator's jobs in the order of their ids, and read backwards the
// newest first. The second finds jobs by state whoever created them.
constexpr IndexDef kJobIndexes[] = {
    {"idx_qel_translation_jobs_owner",
     "CREATE INDEX idx_qel_translation_jobs_owner ON qel_translation_jobs (created_by, id)"},
    {"idx_qel_translation_jobs_state",
     "CREATE INDEX idx_qel_translation_jobs_state ON qel_translation_jobs (state)"},
};

// next_attempt_at is NOT NULL without a default, so even an item that was never tried needs a time
// on insert. The lease columns and draft_id may be NULL, so an item can exist without a holder or
// a draft. attempts is an unsigned tinyint and ends at 255.
constexpr std::string_view kCreateJobItems =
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
    "KEY idx_qel_translation_job_items_finished (finished_at)"
    ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci";

// In the claim index job_id and state are matched exactly and next_attempt_at is a range, so the
// items of job 7 in one state that are due by now form one run of entries. With the time before
// the state, the run would mix states. The lease index leaves out job_id, so leases can be
// searched by their end over all jobs at once, and the finished index does the same for finishing
// times.
constexpr IndexDef kJobItemIndexes[] = {
    {"idx_qel_translation_job_items_claim",
     "CREATE INDEX idx_qel_translation_job_items_claim "
     "ON qel_translation_job_items (job_id, state, next_attempt_at, id)"},
    {"idx_qel_translation_job_items_lease",
     "CREATE INDEX idx_qel_translation_job_items_lease "
     "ON qel_translation_job_items (state, lease_until)"},
    {"idx_qel_translation_job_items_finished",
     "CREATE INDEX idx_qel_translation_job_items_finished "
     "ON qel_translation_job_items (finished_at)"},
};

// job_id may be NULL, so a draft need not belong to a job. source_digest is stored with the texts
// and can be compared with the source's digest at a later time. The flags and flag_checks columns
// stand last, where ADD COLUMN puts them too, so new and upgraded tables have the same column
// order; keep their types equal to those in kDraftColumns.
constexpr std::string_view kCreateDrafts =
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
    "flags mediumtext NULL, "
    "flag_checks varchar(255) NULL, "
    "PRIMARY KEY (id), "
    "KEY idx_qel_translation_drafts_row (id_product, id_shop, id_lang, state), "
    "KEY idx_qel_translation_drafts_lang (id_shop, id_lang, state, id), "
    "KEY idx_qel_translation_drafts_job (job_id, state, id)"
    ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci";

// Added with the checks of every draft: its flags (JSON) and the names of their checks, for the
// list's filter. NULL on drafts made before; they get theirs when first read.
constexpr ColumnDef kDraftColumns[] = {
    {"flags", "ALTER TABLE qel_translation_drafts ADD COLUMN flags mediumtext NULL"},
    {"flag_checks", "ALTER TABLE qel_translation_drafts ADD COLUMN flag_checks varchar(255) NULL"},
};

// None of these is unique, so one text may have several drafts, also in the same state. In the
// last two, id follows the columns matched exactly, which lets a list of one language or one job
// in a given state be paged by id without a sort.
constexpr IndexDef kDraftIndexes[] = {
    {"idx_qel_translation_drafts_row",
     "CREATE INDEX idx_qel_translation_drafts_row "
     "ON qel_translation_drafts (id_product, id_shop, id_lang, state)"},
    {"idx_qel_translation_drafts_lang",
     "CREATE INDEX idx_qel_translation_drafts_lang "
     "ON qel_translation_drafts (id_shop, id_lang, state, id)"},
    {"idx_qel_translation_drafts_job",
     "CREATE INDEX idx_qel_translation_drafts_job ON qel_translation_drafts (job_id, state, id)"},
};

}  // namespace

// The table name is written here, in the CREATE TABLE and in each index statement, and nothing
// ties them together at compile time: a rename has to touch all of them.
Result<void> MigrateProductTextBasisTable(Pool::Tx& tx) {
  return MigrateTable(tx, {.name = "qel_product_text_basis",
                           .create = kCreateTextBasis,
                           .indexes = kTextBasisIndexes});
}

// No index list is passed, since the primary key is the table's only key.
Result<void> MigrateProductTextDigestTable(Pool::Tx& tx) {
  return MigrateTable(tx, {.name = "qel_product_text_digest", .create = kCreateTextDigest});
}

Result<void> MigrateCatalogueTextStateTable(Pool::Tx& tx) {
  return MigrateTable(tx, {.name = "qel_catalogue_text_state",
                           .create = kCreateTextState,
                           .indexes = kTextStateIndexes});
}

// The enum of states is spelled out in this table and again in qel_catalogue_text_state, so a new
// state has to go into both. Changing the CREATE text alone does not reach a table that exists,
// because of IF NOT EXISTS.
Result<void> MigrateCatalogueStateCountTable(Pool::Tx& tx) {
  return MigrateTable(tx, {.name = "qel_catalogue_state_count", .create = kCreateStateCount});
}

// built_at has no default other than NULL, so a pair can be entered before its states are built.
Result<void> MigrateCatalogueStatePairTable(Pool::Tx& tx) {
  return MigrateTable(tx, {.name = "qel_catalogue_state_pair", .create = kCreateStatePair});
}

Result<void> MigrateTranslationJobsTable(Pool::Tx& tx) {
  return MigrateTable(
      tx, {.name = "qel_translation_jobs", .create = kCreateJobs, .indexes = kJobIndexes});
}

// No foreign key links items to qel_translation_jobs: the database accepts either table first, and
// deleting a job leaves its items in place.
Result<void> MigrateTranslationJobItemsTable(Pool::Tx& tx) {
  return MigrateTable(tx, {.name = "qel_translation_job_items",
                           .create = kCreateJobItems,
                           .indexes = kJobItemIndexes});
}

// The only table here that passes added columns. Designated initialisers must follow the order in
// which the struct declares its fields, so columns has to stay between create and indexes.
Result<void> MigrateTranslationDraftsTable(Pool::Tx& tx) {
  return MigrateTable(tx, {.name = "qel_translation_drafts",
                           .create = kCreateDrafts,
                           .columns = kDraftColumns,
                           .indexes = kDraftIndexes});
}

}  // namespace qel::db
