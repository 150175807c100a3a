#include "catalogue/coverage.hpp"

#include <fmt/format.h>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <algorithm>
#include <charconv>

#include "db/like_pattern.hpp"
#include "product/text_states.hpp"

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

// The target languages whose states against `sourceLangID` are kept and built.
Task<Result<std::vector<std::uint64_t>>> builtTargets(db::Pool& db, std::uint64_t sourceLangID) {
  auto rows = co_await db.queryAsync(
      "SELECT id_lang FROM qel_catalogue_state_pair WHERE source_lang = ? AND built_at IS NOT "
      "NULL",
      db::Params(sourceLangID));
  if (!rows) co_return Fail(wrap("database error", rows.error()));
  std::vector<std::uint64_t> ids;
  for (const db::Row& r : *rows) ids.push_back(r.u64(0));
  co_return ids;
}

bool contains(const std::vector<std::uint64_t>& ids, std::uint64_t id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The counts of a built pair as kept (four rows): the same columns as the count over the texts.
constexpr const char* kKeptCountSql =
    "SELECT COALESCE(SUM(n), 0), COALESCE(SUM(IF(state = 'missing', n, 0)), 0), "
    "COALESCE(SUM(IF(state = 'stale', n, 0)), 0), COALESCE(SUM(IF(state = 'draft', n, 0)), 0), "
    "COALESCE(SUM(IF(state = 'current', n, 0)), 0) FROM qel_catalogue_state_count WHERE "
    "id_shop = ? AND source_lang = ? AND id_lang = ?";

// The products of one state of a built pair, by product id, from the kept states.
constexpr const char* kKeptProductsSql =
    "SELECT s.id_product, COALESCE(s.name, ''), cs.state, b.saved_at FROM "
    "qel_catalogue_text_state cs JOIN ps_product_lang s ON s.id_product = cs.id_product AND "
    "s.id_shop = cs.id_shop AND s.id_lang = cs.source_lang LEFT JOIN qel_product_text_basis b "
    "ON b.id_product = s.id_product AND b.id_shop = s.id_shop AND b.id_lang = cs.id_lang AND "
    "b.source_lang = s.id_lang WHERE cs.id_shop = ? AND cs.source_lang = ? AND cs.id_lang = ? "
    "AND cs.state = ?";

}  // namespace

Task<Result<std::vector<LanguageCoverage>>> ReadCoverage(db::Pool& db, i18n::LangService& langs,
                                                         std::uint64_t shopID,
                                                         std::uint64_t sourceLangID) {
  static const std::string sql =
      "SELECT COUNT(*), COALESCE(SUM(st = 'missing'), 0), COALESCE(SUM(st = 'stale'), 0), "
      "COALESCE(SUM(st = 'draft'), 0), COALESCE(SUM(st = 'current'), 0) FROM (SELECT " +
      StateSql() + " AS st FROM " + TargetRowsFromSql() + ") x";
  QEL_CO_TRY(std::vector<model::Language> active, co_await langs.GetActiveAsync());
  QEL_CO_TRY(std::vector<std::uint64_t> built, co_await builtTargets(db, sourceLangID));
  std::vector<LanguageCoverage> out;
  for (const model::Language& lang : active) {
    if (lang.ID == sourceLangID) continue;
    // A pair not built yet is counted over the texts, and asked for: the background round
    // builds it, and from then on its counts are read off the kept states.
    const bool kept = contains(built, lang.ID);
    if (!kept) QEL_CO_TRY_VOID(co_await product::WantTextStatePair(db, sourceLangID, lang.ID));
    // Chosen before the statement: g++ 12 destroys a conditional's temporaries in a co_await
    // expression twice.
    std::string_view counting = kept ? std::string_view(kKeptCountSql) : std::string_view(sql);
    std::vector<db::Param> params = kept ? db::Params(shopID, sourceLangID, lang.ID)
                                         : TargetRowsParams(shopID, sourceLangID, lang.ID);
    auto row = co_await db.queryOneAsync(counting, params);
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
  // One state of a built pair is read off the kept states' index; all states (the first rows
  // by id) and pairs not built yet are read over the texts.
  bool kept = false;
  if (query.state) {
    QEL_CO_TRY(std::vector<std::uint64_t> built, co_await builtTargets(db, query.sourceLangID));
    kept = contains(built, query.targetLangID);
  }
  std::string sql;
  std::vector<db::Param> params;
  if (kept) {
    sql = kKeptProductsSql;
    params = db::Params(query.shopID, query.sourceLangID, query.targetLangID,
                        std::string(StateName(*query.state)));
  } else {
    sql = "SELECT s.id_product, COALESCE(s.name, ''), " + StateSql() + " AS st, b.saved_at FROM " +
          TargetRowsFromSql();
    params = TargetRowsParams(query.shopID, query.sourceLangID, query.targetLangID);
  }
  if (!query.q.empty()) {
    sql += " AND (s.id_product = ? OR s.name LIKE ? ESCAPE '!')";
    params.emplace_back(productIDOf(query.q));
    params.emplace_back(db::ContainsPattern(query.q));
  }
  // Waiting drafts are few: naming them in WHERE lets the database start from them instead of
  // scanning the source rows for the few that have one.
  if (!kept && query.state == TextState::kDraft) sql += " AND dr.id_product IS NOT NULL";
  if (!kept && query.state) {
    sql += " HAVING st = ?";
    params.emplace_back(std::string(StateName(*query.state)));
  }
  // One more than asked tells whether another page exists.
  sql += kept ? " ORDER BY cs.id_product LIMIT ? OFFSET ?" : " ORDER BY s.id_product LIMIT ? OFFSET ?";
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
