// The tables of our own beside the shop's product texts: the history of saves and the basis of
// each saved text (what its other languages were then). Created at start-up when missing, so
// existing databases get them; the history gains the columns naming an approved draft.
#pragma once

#include "core/result.hpp"
#include "db/pool.hpp"

namespace qel::product {

// CREATE TABLE IF NOT EXISTS (the same definition as db/schema.sql); safe to repeat and to run
// from several processes at once.
Result<void> EnsureProductTables(db::Pool& db);

}  // namespace qel::product
