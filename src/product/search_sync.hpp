// Bringing qel_product_search in step with the shop's names: the shop changes names on its own
// (its back office, imports), and neither its table nor triggers on it are ours, so a periodic
// pass compares both tables batch by batch and writes only what differs.
#pragma once

#include <cstdint>
#include <functional>

#include "core/result.hpp"
#include "db/pool.hpp"

namespace qel::product {

struct SyncCounts {
  std::uint64_t written = 0;  // rows added or renamed
  std::uint64_t removed = 0;  // rows the shop no longer has
};

// One full pass over the shop's table in batches of about `batchRows` rows (by product id, so
// every statement reads by the primary key). Writes take the shop's committed name at the time
// of the write, so a save racing the pass is never undone. Stops early when `stopping` turns
// true; safe to run from several processes at once.
Result<SyncCounts> SyncSearchNames(db::Pool& db, const std::function<bool()>& stopping,
                                   std::uint64_t batchRows = 2000);

}  // namespace qel::product
