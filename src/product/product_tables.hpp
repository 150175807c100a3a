// The table of our own beside the shop's product texts: the history of saves. Created at
// start-up when missing, so existing databases get it.
#pragma once

#include "core/result.hpp"
#include "db/pool.hpp"

namespace qel::product {

// CREATE TABLE IF NOT EXISTS (the same definition as db/schema.sql); safe to repeat and to run
// from several processes at once.
Result<void> EnsureProductTables(db::Pool& db);

}  // namespace qel::product
