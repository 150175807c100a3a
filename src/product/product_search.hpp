// Finding products by id or by name. Names are matched in the in-memory NameIndex (the shop's
// table may get no index of ours), and every match is checked again against the shop's row, so
// an answer never shows a stale name or a row the shop removed.
#pragma once

#include <boost/json/value.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "core/task.hpp"
#include "db/like_pattern.hpp"
#include "db/pool.hpp"
#include "product/name_index.hpp"

namespace qel::product {

inline constexpr std::uint64_t kMaxSearchLimit = 100;
inline constexpr std::size_t kMaxSearchQueryBytes = 255;

struct SearchQuery {
  std::string q;  // a product id, or text contained in the name (the column's collation decides)
  std::uint64_t shopID = 0;
  std::uint64_t langID = 0;
  std::uint64_t limit = 20;  // 1..kMaxSearchLimit
  std::uint64_t offset = 0;
};

struct SearchMatch {
  std::uint64_t productID = 0;
  std::uint64_t shopID = 0;
  std::string name;                   // in the asked language
  std::vector<std::uint64_t> langIDs;  // every language with a row for the product and shop
};

struct SearchResult {
  std::vector<SearchMatch> matches;
  bool hasMore = false;
};

// The product whose id is q first (when q is one and it has a row in that shop and language),
// then the products whose name contains q, by id. Until the index has loaded, names are
// matched by a scan of the shop's table instead (correct, only slow). A page may hold fewer
// matches than asked when the shop renamed a product since the index read it.
Task<Result<SearchResult>> SearchProducts(db::Pool& db, const NameIndex& index, SearchQuery query);

// `q` as a LIKE pattern with '!' as the escape character: "%" and "_" in q stay literal.
using db::ContainsPattern;

boost::json::value ToJson(const SearchResult& r);

}  // namespace qel::product
