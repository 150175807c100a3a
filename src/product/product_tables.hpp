// The tables of our own beside the shop's product texts: the history of saves and the search
// copy of the names. Created at start-up when missing, so existing databases get them.
#pragma once

#include "core/result.hpp"
#include "db/pool.hpp"

namespace qel::product {

// CREATE TABLE IF NOT EXISTS for both (the same definitions as db/schema.sql); safe to repeat
// and to run from several processes at once.
Result<void> EnsureProductTables(db::Pool& db);

}  // namespace qel::product
