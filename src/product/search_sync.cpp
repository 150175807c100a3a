#include "product/search_sync.hpp"

#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace qel::product {
namespace {

using RowKey = std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>;  // shop, lang, product
using Names = std::map<RowKey, std::string>;

// Beyond this many differences in a batch one bulk statement is cheaper than single rows.
constexpr size_t kBulkThreshold = 64;

struct Range {
  std::int64_t after = -1;      // product ids above this
  std::uint64_t through = 0;    // ... up to this one
  bool last = false;
};

Result<Range> nextRange(db::Pool& db, std::int64_t after, std::uint64_t batchRows) {
  QEL_TRY(std::vector<db::Row> rows,
          db.query("SELECT id_product FROM ps_product_lang WHERE id_product > ? "
                   "ORDER BY id_product LIMIT 1 OFFSET ?",
                   {after, batchRows - 1}));
  if (rows.empty()) return Range{after, UINT64_MAX, true};
  return Range{after, rows.front().u64(0), false};
}

Result<Names> readNames(db::Pool& db, std::string_view sql, const Range& r) {
  QEL_TRY(std::vector<db::Row> rows, db.query(sql, {r.after, r.through}));
  Names names;
  for (const db::Row& row : rows) {
    names.emplace(RowKey{row.u64(0), row.u64(1), row.u64(2)}, row.str(3));
  }
  return names;
}

// INSERT ... SELECT reads the shop's row with a lock, so it writes the committed name.
Result<void> copyRow(db::Pool& db, const RowKey& k) {
  auto [shop, lang, product] = k;
  QEL_TRY_VOID(db.exec(
      "INSERT INTO qel_product_search (id_shop, id_lang, id_product, name) "
      "SELECT id_shop, id_lang, id_product, COALESCE(name, '') FROM ps_product_lang "
      "WHERE id_product = ? AND id_shop = ? AND id_lang = ? "
      "ON DUPLICATE KEY UPDATE name = VALUES(name)",
      {product, shop, lang}));
  return {};
}

Result<void> copyRange(db::Pool& db, const Range& r) {
  QEL_TRY_VOID(db.exec(
      "INSERT INTO qel_product_search (id_shop, id_lang, id_product, name) "
      "SELECT id_shop, id_lang, id_product, COALESCE(name, '') FROM ps_product_lang "
      "WHERE id_product > ? AND id_product <= ? "
      "ON DUPLICATE KEY UPDATE name = VALUES(name)",
      {r.after, r.through}));
  return {};
}

Result<std::uint64_t> removeRow(db::Pool& db, const RowKey& k) {
  auto [shop, lang, product] = k;
  QEL_TRY(db::ExecResult done,
          db.exec("DELETE FROM qel_product_search WHERE id_shop = ? AND id_lang = ? AND "
                  "id_product = ? AND NOT EXISTS (SELECT 1 FROM ps_product_lang p WHERE "
                  "p.id_product = ? AND p.id_shop = ? AND p.id_lang = ?)",
                  {shop, lang, product, product, shop, lang}));
  return done.affectedRows;
}

Result<void> syncRange(db::Pool& db, const Range& r, SyncCounts& counts) {
  QEL_TRY(Names shop, readNames(db,
                                "SELECT id_shop, id_lang, id_product, COALESCE(name, '') "
                                "FROM ps_product_lang WHERE id_product > ? AND id_product <= ?",
                                r));
  QEL_TRY(Names ours, readNames(db,
                                "SELECT id_shop, id_lang, id_product, name FROM "
                                "qel_product_search WHERE id_product > ? AND id_product <= ?",
                                r));
  std::vector<RowKey> differing;
  for (const auto& [key, name] : shop) {
    auto it = ours.find(key);
    if (it == ours.end() || it->second != name) differing.push_back(key);
  }
  if (differing.size() > kBulkThreshold) {
    QEL_TRY_VOID(copyRange(db, r));
  } else {
    for (const RowKey& k : differing) QEL_TRY_VOID(copyRow(db, k));
  }
  counts.written += differing.size();
  for (const auto& [key, name] : ours) {
    if (shop.contains(key)) continue;
    QEL_TRY(std::uint64_t removed, removeRow(db, key));
    counts.removed += removed;
  }
  return {};
}

}  // namespace

Result<SyncCounts> SyncSearchNames(db::Pool& db, const std::function<bool()>& stopping,
                                   std::uint64_t batchRows) {
  SyncCounts counts;
  std::int64_t after = -1;
  while (!stopping()) {
    auto range = nextRange(db, after, std::max<std::uint64_t>(batchRows, 1));
    if (!range) return Fail(wrap("failed to sync the search names", range.error()));
    if (auto synced = syncRange(db, *range, counts); !synced) {
      return Fail(wrap("failed to sync the search names", synced.error()));
    }
    if (range->last) break;
    after = static_cast<std::int64_t>(range->through);
  }
  return counts;
}

}  // namespace qel::product
