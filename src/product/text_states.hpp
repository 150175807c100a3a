// The state of every product text against each source language asked about, kept in a table
// (qel_catalogue_text_state) with their counts per shop, pair and state
// (qel_catalogue_state_count), so the catalogue's coverage reads four rows per language instead
// of joining every product per request. Each change that can move a state rewrites the states
// (and counts) of its products in its own transaction: our saves, the drafts' changes and the
// background round (the shop's own changes). A pair of languages is counted from the table only once the
// round has built it (qel_catalogue_state_pair.built_at); until then from the texts.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/result.hpp"
#include "core/task.hpp"
#include "db/pool.hpp"

namespace qel::product {

// The state expression ('missing', 'stale', 'draft' or 'current') over the aliases s (source
// row), t (target row), sd (the source's stored digest), b (the target's basis for the source)
// and dr (a waiting draft of the target); the one expression of both ways of counting.
std::string TextStateSql();

// Inside a transaction: the states of products [fromProduct, toProduct) of every shop, for
// every pair of languages kept, as stored now; rows of source texts gone are removed.
Task<Result<void>> RefreshTextStates(db::Pool::AsyncTx& tx, std::uint64_t fromProduct,
                                     std::uint64_t toProduct);
Result<void> RefreshTextStates(db::Pool::Tx& tx, std::uint64_t fromProduct,
                               std::uint64_t toProduct);

// Inside a transaction: the states of one product, after a change of its texts or drafts.
Task<Result<void>> RefreshProductTextStates(db::Pool::AsyncTx& tx, std::uint64_t productID);

// Asks for the pair (source, target) to be kept from now on; the round builds it.
Task<Result<void>> WantTextStatePair(db::Pool& db, std::uint64_t sourceLangID,
                                     std::uint64_t targetLangID);

// Background round: the stored digests of rows the shop deleted itself are removed and their
// products' states rewritten (a target gone is missing again, a source gone counts no more).
// Waits in the calling thread. Returns the number of rows forgotten.
Result<std::uint64_t> ForgetVanishedTexts(db::Pool& db, const std::function<bool()>& stopping);

// Background round: the pairs from the default language into every other are asked for; when
// some asked for are not built yet, the states of every product are rewritten (in batches of
// products, each in its own transaction), then those pairs count as built. Stops early when `stopping` turns true (the pairs
// stay unbuilt). Waits in the calling thread. Returns the number of pairs built.
Result<std::uint64_t> BuildTextStatePairs(db::Pool& db, const std::function<bool()>& stopping);

}  // namespace qel::product
