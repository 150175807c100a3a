/*
 * Answers a product search by trying the query as a product id first and then as text within the
 * names. Names come from the in-memory index once it has loaded, its candidates then being checked
 * against ps_product_lang, or until then from a LIKE scan of that table. The three statements
 * select the same four columns in the same order, which matchFromRow reads by position. The id
 * match counts as entry zero of one combined list, so SearchProducts looks it up for every page
 * and shifts the range of names to make room for it.
 */
#include "product/product_search.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <charconv>

#include "product/name_fold.hpp"
#include "product/search_sync.hpp"

namespace qel::product {
namespace {

// The languages of a product in its shop, by the shop table's primary key.
constexpr std::string_view kLangList =
    "(SELECT GROUP_CONCAT(l.id_lang ORDER BY l.id_lang SEPARATOR ',') FROM ps_product_lang l "
    "WHERE l.id_product = p.id_product AND l.id_shop = p.id_shop)";

// The name contains the query once both are folded alike, as the index weighs them.
std::string nameContains() {
  // The column and the bound pattern go through the same fold, since folding just one side would
  // make equal names differ. The ESCAPE character has to be the one ContainsPattern writes.
  return FoldedName("p.name") + " COLLATE utf8mb4_unicode_ci LIKE " + FoldedName("?") +
         " COLLATE utf8mb4_unicode_ci ESCAPE '!'";
}

// Twenty digits are the length of the largest 64-bit value, so longer text is searched as a name
// only. The whole text must be digits: "42" gives 42, while "42a", "-1" and " 42" give nothing, as
// does a number that overflows.
std::optional<std::uint64_t> productIDOf(std::string_view q) {
  std::uint64_t id = 0;
  if (q.empty() || q.size() > 20) return std::nullopt;
  auto [end, ec] = std::from_chars(q.data(), q.data() + q.size(), id);
  if (ec != std::errc() || end != q.data() + q.size()) return std::nullopt;
  return id;
}

// "1,2,5" gives {1, 2, 5} and an empty string gives an empty list. A part that does not start with
// a number is passed over.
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

Task<Result<std::optional<SearchMatch>>> findByID(db::Pool& db, const SearchQuery& query,
                                                  std::uint64_t id) {
  static const std::string sql =
      "SELECT p.id_product, p.id_shop, p.name, " + std::string(kLangList) +
      " FROM ps_product_lang p WHERE p.id_product = ? AND p.id_shop = ? AND p.id_lang = ?";
  QEL_CO_TRY(std::vector<db::Row> rows,
             co_await db.queryAsync(sql, db::Params(id, query.shopID, query.langID)));
  // No row is an ordinary answer, not an error: the query then counts as name text alone.
  if (rows.empty()) co_return std::optional<SearchMatch>();
  co_return std::optional(matchFromRow(rows.front()));
}

std::vector<SearchMatch> matchesOf(const std::vector<db::Row>& rows) {
  std::vector<SearchMatch> matches;
  matches.reserve(rows.size());
  for (const db::Row& r : rows) matches.push_back(matchFromRow(r));
  return matches;
}

// Before the index has loaded: the shop's table scanned, `count` matches from `offset`.
Task<Result<std::vector<SearchMatch>>> scanNames(db::Pool& db, const SearchQuery& query,
                                                 std::optional<std::uint64_t> skipID,
                                                 std::uint64_t offset, std::uint64_t count) {
  static const std::string sql =
      "SELECT p.id_product, p.id_shop, p.name, " + std::string(kLangList) +
      " FROM ps_product_lang p WHERE p.id_shop = ? AND p.id_lang = ? AND " + nameContains() +
      " AND p.id_product <> ? ORDER BY p.id_product LIMIT ? OFFSET ?";
  // -1 is no product id, so nothing is skipped.
  db::Param skip = skipID ? db::Param(*skipID) : db::Param(std::int64_t{-1});
  // The values follow the placeholders in the statement: shop, language, pattern, skipped id,
  // limit, offset.
  std::vector<db::Param> params = {
      query.shopID, query.langID, ContainsPattern(query.q), skip, count, offset};
  QEL_CO_TRY(std::vector<db::Row> rows, co_await db.queryAsync(sql, params));
  co_return matchesOf(rows);
}

// The candidates of one page checked against the shop's rows in one statement of a fixed
// shape (the id list padded with its first id).
Task<Result<std::vector<SearchMatch>>> checkCandidates(db::Pool& db, const SearchQuery& query,
                                                       const std::vector<std::uint64_t>& ids) {
  // One slot more than the largest page, 101 in all. Ids beyond the slots would be left out
  // without an error, so a caller must not ask for more than that.
  constexpr size_t kSlots = kMaxSearchLimit + 1;
  static const std::string sql = [] {
    std::string list = "?";
    for (size_t i = 1; i < kSlots; ++i) list += ", ?";
    return "SELECT p.id_product, p.id_shop, p.name, " + std::string(kLangList) +
           " FROM ps_product_lang p WHERE p.id_shop = ? AND p.id_lang = ? AND p.id_product IN (" +
           list + ") AND " + nameContains() + " ORDER BY p.id_product";
  }();
  // The padding below reads ids[0], so an empty list has to leave first.
  if (ids.empty()) co_return std::vector<SearchMatch>();
  std::vector<db::Param> params = {query.shopID, query.langID};
  // Ids {7, 9} fill the slots as 7, 9 and then 7 another 99 times. Repeats inside IN do not repeat
  // rows, and the text of the statement stays the same for every page size.
  for (size_t i = 0; i < kSlots; ++i) params.emplace_back(i < ids.size() ? ids[i] : ids[0]);
  params.emplace_back(ContainsPattern(query.q));
  QEL_CO_TRY(std::vector<db::Row> rows, co_await db.queryAsync(sql, params));
  co_return matchesOf(rows);
}

struct NamePage {
  std::vector<SearchMatch> matches;
  bool hasMore = false;
};

Task<Result<NamePage>> findByName(db::Pool& db, const NameIndex& index, const SearchQuery& query,
                                  std::optional<std::uint64_t> skipID, std::uint64_t offset,
                                  std::uint64_t count) {
  NamePage page;
  if (!index.Loaded()) {
    // One row more than asked shows whether another page exists: for a count of 20, a 21st row
    // sets hasMore and is dropped again. This also works for a count of 0, which occurs when the
    // id match fills a page of one.
    QEL_CO_TRY(page.matches, co_await scanNames(db, query, skipID, offset, count + 1));
    page.hasMore = page.matches.size() > count;
    if (page.hasMore) page.matches.pop_back();
    co_return page;
  }
  QEL_CO_TRY(std::string weights, co_await NameWeights(db, query.q));
  NameIndex::Page candidates =
      index.Find(query.shopID, query.langID, weights, skipID, offset, count);
  QEL_CO_TRY(page.matches, co_await checkCandidates(db, query, candidates.productIDs));
  // Taken from the index, not from the checked rows: the check can drop stale candidates, and a
  // page shortened that way must not end the paging.
  page.hasMore = candidates.hasMore;
  co_return page;
}

}  // namespace

Task<Result<SearchResult>> SearchProducts(db::Pool& db, const NameIndex& index, SearchQuery query) {
  std::optional<SearchMatch> byID;
  if (auto id = productIDOf(query.q)) {
    auto found = co_await findByID(db, query, *id);
    if (!found) co_return Fail(wrap("database error", found.error()));
    byID = std::move(*found);
  }
  // The id match is the first entry of the list; the names follow it.
  std::uint64_t nameOffset = query.offset;
  std::uint64_t wanted = query.limit;
  SearchResult result;
  // With a limit of 20, the page at offset 0 holds the id match and names 0 to 18, and the page at
  // offset 20 starts at name 19. The limit must be at least 1, or the unsigned count would wrap
  // below zero.
  if (byID) {
    if (query.offset == 0) {
      result.matches.push_back(*byID);
      --wanted;
    } else {
      --nameOffset;
    }
  }
  // The product found by id may also contain the query in its name. Leaving it out of the names
  // keeps it from appearing twice and keeps the shifted offsets right.
  std::optional<std::uint64_t> skip;
  if (byID) skip = byID->productID;
  auto names = co_await findByName(db, index, query, skip, nameOffset, wanted);
  if (!names) co_return Fail(wrap("database error", names.error()));
  for (SearchMatch& m : names->matches) result.matches.push_back(std::move(m));
  result.hasMore = names->hasMore;
  co_return result;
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
