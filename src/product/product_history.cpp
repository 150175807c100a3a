/*
 * Stores, reads and deletes the entries of qel_product_history and turns them into JSON.
 * RecordTextChange writes through the caller's transaction, so an entry stands or falls with the
 * text change it describes. ReadHistory and FindHistoryEntry select the same columns over the same
 * join and build their results with entryFromRow. PruneHistory works apart from these coroutines,
 * with blocking statements.
 */
#include "product/product_history.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "core/client_errors.hpp"

namespace qel::product {
namespace {

// entryFromRow reads these by position, h.id as 0 up to h.draft_id as 11, so a change of order or
// a new column in the middle must be made there too.
constexpr std::string_view kEntryColumns =
    "h.id, h.id_product, h.id_shop, h.id_lang, h.field, h.old_text, h.new_text, h.account_id, "
    "h.created_at, c.email, h.job_id, h.draft_id";
// The left join keeps entries whose account no longer exists, with a NULL email; an inner join
// would drop them from the history.
constexpr std::string_view kFromEntries =
    " FROM qel_product_history h LEFT JOIN qel_customers c ON c.id = h.account_id ";

// Small enough that one prune statement holds its locks only briefly.
constexpr std::int64_t kPruneBatch = 1000;

HistoryEntry entryFromRow(const db::Row& r) {
  HistoryEntry e;
  e.id = r.u64(0);
  e.productID = r.u64(1);
  e.shopID = r.u64(2);
  e.langID = r.u64(3);
  e.field = r.str(4);
  e.oldText = r.str(5);
  e.newText = r.str(6);
  e.accountID = r.u64(7);
  e.createdAt = r.time(8);
  e.accountEmail = r.optStr(9);
  // Both IDs may be NULL, so each is tested first and stays unset instead of being read as a
  // number.
  if (!r.isNull(10)) e.jobID = r.u64(10);
  if (!r.isNull(11)) e.draftID = r.u64(11);
  return e;
}

// An unset ID is bound as nullptr, not as 0, which would read back as a real ID.
db::Param optionalID(std::optional<std::uint64_t> id) {
  if (!id) return nullptr;
  return *id;
}

void putOptional(boost::json::object& o, std::string_view key, std::optional<std::uint64_t> v) {
  if (v) {
    o[key] = *v;
  } else {
    o[key] = nullptr;
  }
}

}  // namespace

Task<Result<void>> RecordTextChange(db::Pool::AsyncTx& tx, const ProductTextKey& key,
                                    std::string_view field, std::string_view oldText,
                                    std::string_view newText, std::uint64_t accountID,
                                    const SaveOrigin& origin) {
  // created_at comes from the database clock, the same one PruneHistory measures age by, so the
  // clock of this host plays no part in the retention.
  auto inserted = co_await tx.exec(
      "INSERT INTO qel_product_history (id_product, id_shop, id_lang, field, old_text, "
      "new_text, account_id, created_at, job_id, draft_id) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, NOW(3), ?, ?)",
      db::Params(key.productID, key.shopID, key.langID, std::string(field), std::string(oldText),
                 std::string(newText), accountID, optionalID(origin.jobID),
                 optionalID(origin.draftID)));
  if (!inserted) co_return Fail(wrap("failed to record the history", inserted.error()));
  co_return Result<void>{};
}

Task<Result<HistoryPage>> ReadHistory(db::Pool& db, ProductTextKey key,
                                      std::optional<std::uint64_t> before, std::uint64_t limit) {
  static const std::string sql =
      std::string("SELECT ") + std::string(kEntryColumns) + std::string(kFromEntries) +
      "WHERE h.id_product = ? AND h.id_shop = ? AND h.id_lang = ? AND h.id < ? "
      "ORDER BY h.id DESC LIMIT ?";
  // One more than asked tells whether another page exists.
  std::uint64_t below = before.value_or(UINT64_MAX);
  auto rows = co_await db.queryAsync(
      sql, db::Params(key.productID, key.shopID, key.langID, below, limit + 1));
  if (!rows) co_return Fail(wrap("database error", rows.error()));
  HistoryPage page;
  for (const db::Row& r : *rows) {
    // With a limit of 20 and 21 rows read, the last row only sets hasMore and is not returned.
    if (page.entries.size() == limit) {
      page.hasMore = true;
      break;
    }
    page.entries.push_back(entryFromRow(r));
  }
  // The cursor is the last entry returned, not the extra row: the query asks for IDs strictly
  // below it, so the next page begins with that extra row. back() relies on a limit of at least 1.
  if (page.hasMore) page.nextBefore = page.entries.back().id;
  co_return page;
}

Task<Result<HistoryEntry>> FindHistoryEntry(db::Pool& db, ProductTextKey key, std::uint64_t id) {
  static const std::string sql = std::string("SELECT ") + std::string(kEntryColumns) +
                                 std::string(kFromEntries) +
                                 "WHERE h.id = ? AND h.id_product = ? AND h.id_shop = ? AND "
                                 "h.id_lang = ?";
  // The row's key is part of the condition, so the ID of an entry from another product, shop or
  // language ends as not found, just like an unknown ID.
  auto row = co_await db.queryOneAsync(sql, db::Params(id, key.productID, key.shopID, key.langID));
  if (!row) {
    if (row.error().is(db::ErrRecordNotFound)) co_return Fail(ErrHistoryEntryNotFound);
    co_return Fail(wrap("database error", row.error()));
  }
  co_return entryFromRow(*row);
}

Result<std::uint64_t> PruneHistory(db::Pool& db, std::chrono::seconds retention,
                                   const std::function<bool()>& stopping) {
  std::uint64_t removed = 0;
  // Asked before each batch, so a stop lets the running statement finish and returns the count so
  // far. A failure returns only the error, though earlier batches stay deleted.
  while (!stopping()) {
    auto deleted = db.exec(
        "DELETE FROM qel_product_history WHERE created_at < NOW(3) - INTERVAL ? SECOND "
        "ORDER BY id LIMIT ?",
        {static_cast<std::int64_t>(retention.count()), kPruneBatch});
    if (!deleted) return Fail(wrap("failed to prune the history", deleted.error()));
    removed += deleted->affectedRows;
    // A batch that is not full was the last: 2500 old entries go as 1000, 1000 and 500. Exactly
    // 2000 take a third statement, which removes nothing.
    if (deleted->affectedRows < static_cast<std::uint64_t>(kPruneBatch)) break;
  }
  return removed;
}

// Unset values are written as null instead of being left out, so the object has the same keys for
// every entry.
boost::json::value ToJson(const HistoryEntry& e) {
  boost::json::object o;
  o["id"] = e.id;
  o["product_id"] = e.productID;
  o["shop_id"] = e.shopID;
  o["lang_id"] = e.langID;
  o["field"] = e.field;
  o["old_text"] = e.oldText;
  o["new_text"] = e.newText;
  o["account_id"] = e.accountID;
  if (e.accountEmail) {
    o["account_email"] = *e.accountEmail;
  } else {
    o["account_email"] = nullptr;
  }
  o["created_at"] = FormatRFC3339(e.createdAt, true);
  putOptional(o, "job_id", e.jobID);
  putOptional(o, "draft_id", e.draftID);
  return o;
}

boost::json::value ToJson(const HistoryPage& p) {
  boost::json::array entries;
  for (const HistoryEntry& e : p.entries) entries.push_back(ToJson(e));
  boost::json::object o;
  o["entries"] = std::move(entries);
  o["has_more"] = p.hasMore;
  if (p.nextBefore) {
    o["next_before"] = *p.nextBefore;
  } else {
    o["next_before"] = nullptr;
  }
  return o;
}

}  // namespace qel::product
