// How far a shop's catalogue is translated: per target language the counts of each state, and
// the products of one state with their source name and the target's last save.
#pragma once

#include <boost/json/value.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/text_state.hpp"
#include "core/result.hpp"
#include "core/task.hpp"
#include "core/time.hpp"
#include "db/pool.hpp"
#include "i18n/lang_service.hpp"

namespace qel::catalogue {

struct LanguageCoverage {
  std::uint64_t langID = 0;
  std::uint64_t total = 0;  // products with a source row
  std::uint64_t missing = 0;
  std::uint64_t stale = 0;
  std::uint64_t draft = 0;
  std::uint64_t current = 0;
};

// Every active language but the source, by id.
Task<Result<std::vector<LanguageCoverage>>> ReadCoverage(db::Pool& db, i18n::LangService& langs,
                                                         std::uint64_t shopID,
                                                         std::uint64_t sourceLangID);

inline constexpr std::uint64_t kMaxProductPage = 200;
inline constexpr std::size_t kMaxQueryBytes = 255;

struct ProductsQuery {
  std::uint64_t shopID = 0;
  std::uint64_t sourceLangID = 0;
  std::uint64_t targetLangID = 0;
  std::optional<TextState> state;  // nullopt: all
  std::string q;                   // a product id or text in the source name; "" for all
  std::uint64_t limit = 50;
  std::uint64_t offset = 0;
};

struct CatalogueProduct {
  std::uint64_t productID = 0;
  std::string name;  // in the source language
  TextState state = TextState::kCurrent;
  std::optional<Time> savedAt;  // the target's last save through this server
};

struct ProductsPage {
  std::vector<CatalogueProduct> products;
  bool hasMore = false;
};

// By product id. `query` must live until the call ends (a reference: g++ 12 mishandles
// aggregates with optional members passed by value to coroutines).
Task<Result<ProductsPage>> ReadProducts(db::Pool& db, const ProductsQuery& query);

// The products of `productIDs` (all when empty) in a state that `wanted` accepts; used when a
// job fixes its selection. At most `limit`.
Task<Result<std::vector<std::uint64_t>>> SelectProducts(db::Pool& db, std::uint64_t shopID,
                                                        std::uint64_t sourceLangID,
                                                        std::uint64_t targetLangID,
                                                        const std::vector<TextState>& wanted,
                                                        const std::vector<std::uint64_t>& productIDs,
                                                        std::uint64_t limit);

boost::json::value ToJson(const LanguageCoverage& c);
boost::json::value ToJson(const ProductsPage& p);

}  // namespace qel::catalogue
