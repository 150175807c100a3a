// What a product text was written from: beside every save of a row, the digest of each other
// language's texts of the product as stored then (qel_product_text_basis). A target whose
// recorded digest of the source differs from the digest of the source as stored now is out of
// date, whoever changed the source (this server or the shop itself).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "core/task.hpp"
#include "db/pool.hpp"
#include "product/text_write.hpp"

namespace qel::product {

// The SQL expression of the digest of the eight writable texts of the ps_product_lang row
// aliased `alias` (32 hex characters). Every digest is made by this one expression in the
// database, so digests recorded and digests compared can never differ in their making.
std::string TextsDigestSql(std::string_view alias);

// Inside a save's transaction, after its writes: the digests of the product's rows in every
// other language become the basis of the saved row, and the stored digests of all its rows are
// brought up to date. An origin with a source language records
// the draft's digest for that language instead (the texts the translation was made from).
Task<Result<void>> RecordTextBasis(db::Pool::AsyncTx& tx, const ProductTextKey& key,
                                   const SaveOrigin& origin);

// The digest of every row's texts as stored now, where the recorded one is missing or differs
// (a change the shop made itself, outside this server): coverage compares these stored digests,
// so such a change makes its targets out of date from this round on. In batches of products;
// stops early when `stopping` turns true. Background work: waits in the calling thread. Returns
// the number of rows written.
Result<std::uint64_t> RefreshTextDigests(db::Pool& db, const std::function<bool()>& stopping);

// Rows that were never saved here (the shop's own, or older than this table) get the digests of
// their other languages as stored now, with no save time: from then on a change of the source
// makes them out of date. In batches of products; stops early when `stopping` turns true.
// Background work: waits in the calling thread. Returns the number of basis rows added.
Result<std::uint64_t> RecordMissingBases(db::Pool& db, const std::function<bool()>& stopping);

}  // namespace qel::product
