// The migration of each table of our own, one function per table: made as db/schema.sql
// defines it when missing, given the columns and indexes it lacks when present. Each runs on
// one connection under its table's lock (db/migrations.hpp runs them in order).
#pragma once

#include "core/result.hpp"
#include "db/pool.hpp"

namespace qel::db {

// Accounts.
Result<void> MigrateCustomersTable(Pool::Tx& tx);
Result<void> MigrateRefreshTokensTable(Pool::Tx& tx);
Result<void> MigrateCustomerChangesTable(Pool::Tx& tx);
Result<void> MigrateAttemptWindowsTable(Pool::Tx& tx);
// db/totp_tables.cpp
Result<void> MigrateTotpTable(Pool::Tx& tx);
Result<void> MigrateTotpRecoveryCodesTable(Pool::Tx& tx);
Result<void> MigrateMfaTokensTable(Pool::Tx& tx);

// Languages and translations.
Result<void> MigrateLanguageTable(Pool::Tx& tx);
Result<void> MigrateScopesTable(Pool::Tx& tx);
Result<void> MigrateComponentsTable(Pool::Tx& tx);
Result<void> MigrateTranslationsTable(Pool::Tx& tx);
Result<void> MigrateTranslationVersionTable(Pool::Tx& tx);

// Product texts (the shop's own ps_product_lang is never made or changed here).
Result<void> MigrateProductHistoryTable(Pool::Tx& tx);

// Work over many products: text bases, translation jobs and their items, drafts.
Result<void> MigrateProductTextBasisTable(Pool::Tx& tx);
Result<void> MigrateProductTextDigestTable(Pool::Tx& tx);
Result<void> MigrateCatalogueTextStateTable(Pool::Tx& tx);
Result<void> MigrateCatalogueStateCountTable(Pool::Tx& tx);
Result<void> MigrateCatalogueStatePairTable(Pool::Tx& tx);
Result<void> MigrateTranslationJobsTable(Pool::Tx& tx);
Result<void> MigrateTranslationJobItemsTable(Pool::Tx& tx);
Result<void> MigrateTranslationDraftsTable(Pool::Tx& tx);

// db/glossary_tables.cpp: glossary terms, their history, the style of each language.
Result<void> MigrateGlossaryTermsTable(Pool::Tx& tx);
Result<void> MigrateGlossaryHistoryTable(Pool::Tx& tx);
Result<void> MigrateLanguageStylesTable(Pool::Tx& tx);

}  // namespace qel::db
