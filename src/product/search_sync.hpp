// Loading the shop's product names into the search index: the shop changes names on its own
// (its back office, imports), and neither its table nor triggers on it are ours, so the names
// are read again in full, batch by batch by primary key, at start-up and after every interval.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/result.hpp"
#include "core/task.hpp"
#include "db/pool.hpp"
#include "product/name_index.hpp"

namespace qel::product {

// Reads every row's name as collation weights in batches of about `batchRows` rows and
// replaces the index with them; returns the number of rows. Saves during the load are kept.
// Stops early, changing nothing, when `stopping` turns true. Background work: it waits in the
// calling thread.
Result<std::uint64_t> LoadNameIndex(db::Pool& db, NameIndex& index,
                                    const std::function<bool()>& stopping,
                                    std::uint64_t batchRows = 5000);

// The utf8mb4_unicode_ci weights of a text, as the index holds them.
Task<Result<std::string>> NameWeights(db::Pool& db, std::string text);

}  // namespace qel::product
