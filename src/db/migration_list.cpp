// Every table of our own, in the order start-up migrates them (a table after those its keys
// refer to). A new table is one line here and its function in db/table_migrations.hpp.
#include "db/migrations.hpp"
#include "db/table_migrations.hpp"

namespace qel::db {
namespace {

constexpr Migration kMigrations[] = {
    {"qel_customers", MigrateCustomersTable},
    {"qel_refresh_tokens", MigrateRefreshTokensTable},
    {"qel_customer_changes", MigrateCustomerChangesTable},
    {"qel_attempt_windows", MigrateAttemptWindowsTable},
    {"qel_totp", MigrateTotpTable},
    {"qel_totp_recovery_codes", MigrateTotpRecoveryCodesTable},
    {"qel_mfa_tokens", MigrateMfaTokensTable},
    {"qel_language", MigrateLanguageTable},
    {"qel_scopes", MigrateScopesTable},
    {"qel_components", MigrateComponentsTable},
    {"qel_translations", MigrateTranslationsTable},
    {"qel_translation_version", MigrateTranslationVersionTable},
    {"qel_product_history", MigrateProductHistoryTable},
    {"qel_product_text_basis", MigrateProductTextBasisTable},
    {"qel_product_text_digest", MigrateProductTextDigestTable},
    {"qel_catalogue_text_state", MigrateCatalogueTextStateTable},
    {"qel_catalogue_state_count", MigrateCatalogueStateCountTable},
    {"qel_catalogue_state_pair", MigrateCatalogueStatePairTable},
    {"qel_translation_jobs", MigrateTranslationJobsTable},
    {"qel_translation_job_items", MigrateTranslationJobItemsTable},
    {"qel_translation_drafts", MigrateTranslationDraftsTable},
    {"qel_glossary_terms", MigrateGlossaryTermsTable},
    {"qel_glossary_history", MigrateGlossaryHistoryTable},
    {"qel_language_styles", MigrateLanguageStylesTable},
};

}  // namespace

std::span<const Migration> Migrations() { return kMigrations; }

}  // namespace qel::db
