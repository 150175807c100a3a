// The tables of the second factor: TOTP secrets, recovery codes, sign-ins waiting for a code.
#include <string_view>

#include "db/schema_migration.hpp"
#include "db/table_migrations.hpp"

namespace qel::db {
namespace {

// The primary key allows one row per customer. A last_step of -1 lies below every TOTP time step,
// as those count up from zero; enabled starts false with enabled_at NULL, so a secret can be
// stored before it is switched on.
constexpr std::string_view kCreateTotp =
    "CREATE TABLE IF NOT EXISTS qel_totp ("
    "customer_id bigint unsigned NOT NULL, "
    "secret varchar(128) NOT NULL, "
    "enabled boolean NOT NULL DEFAULT false, "
    "last_step bigint NOT NULL DEFAULT -1, "
    "created_at datetime(3) NOT NULL, "
    "enabled_at datetime(3) NULL, "
    "PRIMARY KEY (customer_id) "
    ") ENGINE=InnoDB DEFAULT CHARSET=ascii COLLATE=ascii_bin";

// The separate id lets one customer have several codes, and the nullable used_at lets a used code
// keep its row.
constexpr std::string_view kCreateTotpRecoveryCodes =
    "CREATE TABLE IF NOT EXISTS qel_totp_recovery_codes ("
    "id bigint unsigned NOT NULL AUTO_INCREMENT, "
    "customer_id bigint unsigned NOT NULL, "
    "code_hash char(64) NOT NULL, "
    "used_at datetime(3) NULL, "
    "PRIMARY KEY (id), "
    "KEY idx_qel_totp_recovery_codes_customer_id (customer_id) "
    ") ENGINE=InnoDB DEFAULT CHARSET=ascii COLLATE=ascii_bin";

// A new table gets this index from its KEY clause; this entry serves a table that exists without
// it. Keep the name alike in both, or old and new tables differ.
constexpr IndexDef kTotpRecoveryCodeIndexes[] = {
    {"idx_qel_totp_recovery_codes_customer_id", "CREATE INDEX idx_qel_totp_recovery_codes_customer_id ON qel_totp_recovery_codes (customer_id)"},
};

// A duplicate token_hash is refused by the primary key, while one customer may have several rows.
constexpr std::string_view kCreateMfaTokens =
    "CREATE TABLE IF NOT EXISTS qel_mfa_tokens ("
    "token_hash char(64) NOT NULL, "
    "customer_id bigint unsigned NOT NULL, "
    "attempts int NOT NULL DEFAULT 0, "
    "expires_at datetime(3) NOT NULL, "
    "PRIMARY KEY (token_hash), "
    "KEY idx_qel_mfa_tokens_expires_at (expires_at) "
    ") ENGINE=InnoDB DEFAULT CHARSET=ascii COLLATE=ascii_bin";

constexpr IndexDef kMfaTokenIndexes[] = {
    {"idx_qel_mfa_tokens_expires_at", "CREATE INDEX idx_qel_mfa_tokens_expires_at ON qel_mfa_tokens (expires_at)"},
};

}  // namespace

// IF NOT EXISTS leaves a present table as it is, so a column added to the CREATE text alone does
// not reach it.
Result<void> MigrateTotpTable(Pool::Tx& tx) {
  return MigrateTable(tx, {.name = "qel_totp", .create = kCreateTotp});
}

Result<void> MigrateTotpRecoveryCodesTable(Pool::Tx& tx) {
  return MigrateTable(tx, {.name = "qel_totp_recovery_codes", .create = kCreateTotpRecoveryCodes, .indexes = kTotpRecoveryCodeIndexes});
}

Result<void> MigrateMfaTokensTable(Pool::Tx& tx) {
  return MigrateTable(tx, {.name = "qel_mfa_tokens", .create = kCreateMfaTokens, .indexes = kMfaTokenIndexes});
}

}  // namespace qel::db
