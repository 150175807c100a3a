// Brings qel_refresh_tokens to the definition the server expects: created when missing,
// missing columns and indexes added, nothing dropped.
#pragma once

#include "core/result.hpp"
#include "db/pool.hpp"

namespace qel::db {

// The entry of the start-up list (db/migrations.hpp) on its own, for each AuthService.
// Safe to repeat and to run from several processes at once (they take turns on a named lock).
// Skipped while the pool has never reached the database.
Result<void> MigrateRefreshTokens(Pool& pool);

}  // namespace qel::db
