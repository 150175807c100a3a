#include "product/product_search.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <charconv>

namespace qel::product {
namespace {

// The languages of a product in its shop, by the shop table's primary key.
constexpr std::string_view kLangList =
    "(SELECT GROUP_CONCAT(l.id_lang ORDER BY l.id_lang SEPARATOR ',') FROM ps_product_lang l "
    "WHERE l.id_product = p.id_product AND l.id_shop = p.id_shop)";

std::optional<std::uint64_t> productIDOf(std::string_view q) {
  std::uint64_t id = 0;
  if (q.empty() || q.size() > 20) return std::nullopt;
  auto [end, ec] = std::from_chars(q.data(), q.data() + q.size(), id);
  if (ec != std::errc() || end != q.data() + q.size()) return std::nullopt;
  return id;
}

std::vector<std::uint64_t> parseIDList(std::string_view s) {
  std::vector<std::uint64_t> ids;
  while (!s.empty()) {
    size_t comma = s.find(',');
    std::string_view part = s.substr(0, comma);
    std::uint64_t id = 0;
    if (std::from_chars(part.data(), part.data() + part.size(), id).ec == std::errc()) {
      ids.push_back(id);
    }
    if (comma == std::string_view::npos) break;
    s.remove_prefix(comma + 1);
  }
  return ids;
}

SearchMatch matchFromRow(const db::Row& r) {
  return {r.u64(0), r.u64(1), r.str(2), parseIDList(r.str(3))};
}

Result<std::optional<SearchMatch>> findByID(db::Pool& db, const SearchQuery& query,
                                            std::uint64_t id) {
  static const std::string sql =
      "SELECT p.id_product, p.id_shop, p.name, " + std::string(kLangList) +
      " FROM ps_product_lang p WHERE p.id_product = ? AND p.id_shop = ? AND p.id_lang = ?";
  QEL_TRY(std::vector<db::Row> rows, db.query(sql, {id, query.shopID, query.langID}));
  if (rows.empty()) return std::optional<SearchMatch>();
  return std::optional(matchFromRow(rows.front()));
}

// Names containing q, skipping the product found by id; `count` rows from `offset`. The copy
// narrows the rows cheaply; the shop's own name decides.
Result<std::vector<SearchMatch>> findByName(db::Pool& db, const SearchQuery& query,
                                            std::optional<std::uint64_t> skipID,
                                            std::uint64_t offset, std::uint64_t count) {
  static const std::string sql =
      "SELECT p.id_product, p.id_shop, p.name, " + std::string(kLangList) +
      " FROM qel_product_search s JOIN ps_product_lang p ON p.id_product = s.id_product AND "
      "p.id_shop = s.id_shop AND p.id_lang = s.id_lang "
      "WHERE s.id_shop = ? AND s.id_lang = ? AND s.name LIKE ? ESCAPE '!' AND "
      "p.name LIKE ? ESCAPE '!' AND s.id_product <> ? "
      "ORDER BY s.id_product LIMIT ? OFFSET ?";
  std::string pattern = ContainsPattern(query.q);
  // -1 is no product id, so nothing is skipped.
  db::Param skip = skipID ? db::Param(*skipID) : db::Param(std::int64_t{-1});
  QEL_TRY(std::vector<db::Row> rows, db.query(sql, {query.shopID, query.langID, pattern, pattern,
                                                    skip, count, offset}));
  std::vector<SearchMatch> matches;
  matches.reserve(rows.size());
  for (const db::Row& r : rows) matches.push_back(matchFromRow(r));
  return matches;
}

}  // namespace

std::string ContainsPattern(std::string_view q) {
  std::string out = "%";
  for (char c : q) {
    if (c == '%' || c == '_' || c == '!') out += '!';
    out += c;
  }
  out += '%';
  return out;
}

Result<SearchResult> SearchProducts(db::Pool& db, const SearchQuery& query) {
  std::optional<SearchMatch> byID;
  if (auto id = productIDOf(query.q)) {
    auto found = findByID(db, query, *id);
    if (!found) return Fail(wrap("database error", found.error()));
    byID = std::move(*found);
  }
  // The id match is the first entry of the list; the names follow it.
  std::uint64_t nameOffset = query.offset;
  std::uint64_t wanted = query.limit;
  SearchResult result;
  if (byID) {
    if (query.offset == 0) {
      result.matches.push_back(*byID);
      --wanted;
    } else {
      --nameOffset;
    }
  }
  std::optional<std::uint64_t> skip;
  if (byID) skip = byID->productID;
  auto names = findByName(db, query, skip, nameOffset, wanted + 1);
  if (!names) return Fail(wrap("database error", names.error()));
  for (SearchMatch& m : *names) {
    if (wanted == 0) {
      result.hasMore = true;
      break;
    }
    result.matches.push_back(std::move(m));
    --wanted;
  }
  return result;
}

Result<void> StoreSearchName(db::Pool::Tx& tx, const ProductTextKey& key, std::string_view name) {
  auto stored = tx.exec(
      "INSERT INTO qel_product_search (id_shop, id_lang, id_product, name) VALUES (?, ?, ?, ?) "
      "ON DUPLICATE KEY UPDATE name = VALUES(name)",
      {key.shopID, key.langID, key.productID, std::string(name)});
  if (!stored) return Fail(wrap("failed to store the search name", stored.error()));
  return {};
}

boost::json::value ToJson(const SearchResult& r) {
  boost::json::array matches;
  for (const SearchMatch& m : r.matches) {
    boost::json::array langs;
    for (std::uint64_t id : m.langIDs) langs.push_back(id);
    boost::json::object o;
    o["product_id"] = m.productID;
    o["shop_id"] = m.shopID;
    o["name"] = m.name;
    o["lang_ids"] = std::move(langs);
    matches.push_back(std::move(o));
  }
  boost::json::object o;
  o["matches"] = std::move(matches);
  o["has_more"] = r.hasMore;
  return o;
}

}  // namespace qel::product
