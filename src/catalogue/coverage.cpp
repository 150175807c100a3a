#include "catalogue/coverage.hpp"

#include <fmt/format.h>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <charconv>

#include "db/like_pattern.hpp"

namespace qel::catalogue {
namespace {

// A product id when q is all digits, otherwise nothing (0 never names a product).
std::uint64_t productIDOf(std::string_view q) {
  std::uint64_t id = 0;
  if (q.empty() || q.size() > 20) return 0;
  auto [end, ec] = std::from_chars(q.data(), q.data() + q.size(), id);
  if (ec != std::errc() || end != q.data() + q.size()) return 0;
  return id;
}

}  // namespace

Task<Result<std::vector<LanguageCoverage>>> ReadCoverage(db::Pool& db, i18n::LangService& langs,
                                                         std::uint64_t shopID,
                                                         std::uint64_t sourceLangID) {
  static const std::string sql =
      "SELECT COUNT(*), COALESCE(SUM(st = 'missing'), 0), COALESCE(SUM(st = 'stale'), 0), "
      "COALESCE(SUM(st = 'draft'), 0), COALESCE(SUM(st = 'current'), 0) FROM (SELECT " +
      StateSql() + " AS st FROM " + TargetRowsFromSql() + ") x";
  QEL_CO_TRY(std::vector<model::Language> active, co_await langs.GetActiveAsync());
  std::vector<LanguageCoverage> out;
  for (const model::Language& lang : active) {
    if (lang.ID == sourceLangID) continue;
    auto row = co_await db.queryOneAsync(sql, TargetRowsParams(shopID, sourceLangID, lang.ID));
    if (!row) co_return Fail(wrap("database error", row.error()));
    out.push_back({.langID = lang.ID,
                   .total = row->u64(0),
                   .missing = row->u64(1),
                   .stale = row->u64(2),
                   .draft = row->u64(3),
                   .current = row->u64(4)});
  }
  co_return out;
}

Task<Result<ProductsPage>> ReadProducts(db::Pool& db, const ProductsQuery& query) {
  std::string sql = "SELECT s.id_product, COALESCE(s.name, ''), " + StateSql() +
                    " AS st, b.saved_at FROM " + TargetRowsFromSql();
  std::vector<db::Param> params =
      TargetRowsParams(query.shopID, query.sourceLangID, query.targetLangID);
  if (!query.q.empty()) {
    sql += " AND (s.id_product = ? OR s.name LIKE ? ESCAPE '!')";
    params.emplace_back(productIDOf(query.q));
    params.emplace_back(db::ContainsPattern(query.q));
  }
  // Waiting drafts are few: naming them in WHERE lets the database start from them instead of
  // scanning the source rows for the few that have one.
  if (query.state == TextState::kDraft) sql += " AND dr.id_product IS NOT NULL";
  if (query.state) {
    sql += " HAVING st = ?";
    params.emplace_back(std::string(StateName(*query.state)));
  }
  // One more than asked tells whether another page exists.
  sql += " ORDER BY s.id_product LIMIT ? OFFSET ?";
  params.emplace_back(query.limit + 1);
  params.emplace_back(query.offset);
  auto rows = co_await db.queryAsync(sql, params);
  if (!rows) co_return Fail(wrap("database error", rows.error()));
  ProductsPage page;
  for (const db::Row& r : *rows) {
    if (page.products.size() == query.limit) {
      page.hasMore = true;
      break;
    }
    page.products.push_back({.productID = r.u64(0),
                             .name = r.str(1),
                             .state = StateFromName(r.str(2)).value_or(TextState::kCurrent),
                             .savedAt = r.optTime(3)});
  }
  co_return page;
}

Task<Result<std::vector<std::uint64_t>>> SelectProducts(
    db::Pool& db, std::uint64_t shopID, std::uint64_t sourceLangID, std::uint64_t targetLangID,
    const std::vector<TextState>& wanted, const std::vector<std::uint64_t>& productIDs,
    std::uint64_t limit) {
  std::string sql = "SELECT s.id_product, " + StateSql() + " AS st FROM " + TargetRowsFromSql();
  std::vector<db::Param> params = TargetRowsParams(shopID, sourceLangID, targetLangID);
  if (!productIDs.empty()) {
    sql += " AND s.id_product IN (";
    for (size_t i = 0; i < productIDs.size(); ++i) {
      sql += i == 0 ? "?" : ", ?";
      params.emplace_back(productIDs[i]);
    }
    sql += ")";
  }
  sql += " HAVING st IN (";
  for (size_t i = 0; i < wanted.size(); ++i) {
    sql += i == 0 ? "?" : ", ?";
    params.emplace_back(std::string(StateName(wanted[i])));
  }
  sql += ") ORDER BY s.id_product LIMIT ?";
  params.emplace_back(limit);
  auto rows = co_await db.queryAsync(sql, params);
  if (!rows) co_return Fail(wrap("database error", rows.error()));
  std::vector<std::uint64_t> ids;
  ids.reserve(rows->size());
  for (const db::Row& r : *rows) ids.push_back(r.u64(0));
  co_return ids;
}

boost::json::value ToJson(const LanguageCoverage& c) {
  return boost::json::object{{"lang_id", c.langID},   {"total", c.total},
                             {"missing", c.missing},  {"stale", c.stale},
                             {"draft", c.draft},      {"current", c.current}};
}

boost::json::value ToJson(const ProductsPage& p) {
  boost::json::array products;
  for (const CatalogueProduct& c : p.products) {
    boost::json::object o{{"product_id", c.productID},
                          {"name", c.name},
                          {"state", StateName(c.state)}};
    if (c.savedAt) {
      o["saved_at"] = FormatRFC3339(*c.savedAt, true);
    } else {
      o["saved_at"] = nullptr;
    }
    products.push_back(std::move(o));
  }
  return boost::json::object{{"products", std::move(products)}, {"has_more", p.hasMore}};
}

}  // namespace qel::catalogue
