/*
 * Loads the product names into the search index range by range and weighs query text for lookups
 * in it. LoadNameIndex alternates nextRange and readRange, gathers the names in lists of its own
 * and hands them to the index only after the last range. A stop or a failed query therefore never
 * replaces the index with a partial set.
 */
#include "product/search_sync.hpp"

#include <algorithm>
#include <vector>

#include "product/name_fold.hpp"

namespace qel::product {
namespace {

// The same expression for the names and for the query, so both are weighed alike.
std::string weightsOf(std::string_view expression) {
  return "WEIGHT_STRING(" + FoldedName(expression) + " COLLATE utf8mb4_unicode_ci)";
}

// The lower bound is signed so that the first range, starting above -1, includes id 0.
struct Range {
  std::int64_t after = -1;    // product ids above this
  std::uint64_t through = 0;  // ... up to this one
  bool last = false;
};

// The batch counts rows, but a range ends on a whole product. With batchRows 3 and rows for ids 1,
// 1, 2, 2, 3, the third row gives id 2, so the range reads four rows and product 2 is not split.
Result<Range> nextRange(db::Pool& db, std::int64_t after, std::uint64_t batchRows) {
  QEL_TRY(std::vector<db::Row> rows,
          db.query("SELECT id_product FROM ps_product_lang WHERE id_product > ? "
                   "ORDER BY id_product LIMIT 1 OFFSET ?",
                   {after, batchRows - 1}));
  // Fewer than batchRows rows remain, so the last range is open upwards. An empty table ends here
  // at once.
  if (rows.empty()) return Range{after, UINT64_MAX, true};
  return Range{after, rows.front().u64(0), false};
}

Result<std::uint64_t> readRange(db::Pool& db, const Range& r, NameIndex::Lists& lists) {
  static const std::string sql = "SELECT id_shop, id_lang, id_product, " +
                                 weightsOf("COALESCE(name, '')") +
                                 " FROM ps_product_lang WHERE id_product > ? AND id_product <= ?";
  QEL_TRY(std::vector<db::Row> rows, db.query(sql, {r.after, r.through}));
  for (const db::Row& row : rows) {
    lists[{row.u64(0), row.u64(1)}][row.u64(2)] = row.str(3);
  }
  return rows.size();
}

}  // namespace

Result<std::uint64_t> LoadNameIndex(db::Pool& db, NameIndex& index,
                                    const std::function<bool()>& stopping,
                                    std::uint64_t batchRows) {
  NameIndex::Lists lists;
  std::uint64_t total = 0;
  index.BeginLoad();
  std::int64_t after = -1;
  while (true) {
    // Checked between ranges; a stop returns the rows read so far as a success.
    if (stopping()) return total;
    // A batch of 0 would wrap the offset batchRows - 1, hence at least 1.
    auto range = nextRange(db, after, std::max<std::uint64_t>(batchRows, 1));
    if (!range) return Fail(wrap("failed to load the product names", range.error()));
    auto read = readRange(db, *range, lists);
    if (!read) return Fail(wrap("failed to load the product names", read.error()));
    total += *read;
    if (range->last) break;
    after = static_cast<std::int64_t>(range->through);
  }
  index.Replace(lists);
  return total;
}

Task<Result<std::string>> NameWeights(db::Pool& db, std::string text) {
  if (text.empty()) co_return std::string();
  static const std::string sql = "SELECT " + weightsOf("?");
  QEL_CO_TRY(db::Row row, co_await db.queryOneAsync(sql, db::Params(std::move(text))));
  co_return row.str(0);
}

}  // namespace qel::product
