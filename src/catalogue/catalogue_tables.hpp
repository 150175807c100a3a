// The tables of bulk translation: jobs, their items and the drafts waiting for review. Created
// at start-up when missing (the same definitions as db/schema.sql); safe to repeat and to run
// from several processes at once.
#pragma once

#include "core/result.hpp"
#include "db/pool.hpp"

namespace qel::catalogue {

Result<void> EnsureCatalogueTables(db::Pool& db);

}  // namespace qel::catalogue
