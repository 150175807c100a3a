// The product names of the shop held in memory for search, as collation weights: the shop's
// table may get no index of ours, and a scan of it per keystroke is far too slow. Matching
// weight sequences finds every name the collation would match (and, rarely, a few more, which
// the search drops when it checks the shop's row).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qel::product {

class NameIndex {
 public:
  // One shop language's names by product id, each as the weight string of utf8mb4_unicode_ci
  // (two bytes per weight).
  using Names = std::map<std::uint64_t, std::string>;
  using Lists = std::map<std::pair<std::uint64_t, std::uint64_t>, Names>;  // (shop, lang)

  // Marks the start of a full load: rows stored from now on are applied again over its result.
  void BeginLoad();
  // Replaces everything (a full load from the shop's table).
  void Replace(const Lists& lists);
  // One row's name after a save.
  void Store(std::uint64_t shopID, std::uint64_t langID, std::uint64_t productID,
             std::string weights);
  // False until the first full load.
  bool Loaded() const;

  struct Page {
    std::vector<std::uint64_t> productIDs;  // ascending
    bool hasMore = false;
  };
  // Products whose weights contain `weights` at a weight boundary, by id, skipping `skipID`:
  // `count` of them after the first `offset`.
  Page Find(std::uint64_t shopID, std::uint64_t langID, std::string_view weights,
            std::optional<std::uint64_t> skipID, std::uint64_t offset,
            std::uint64_t count) const;

 private:
  // One language's names in one buffer, so a search is one pass of a substring search over
  // contiguous memory rather than a walk over many small strings.
  struct Packed {
    std::vector<std::uint64_t> ids;  // ascending
    std::vector<size_t> starts;      // where each id's weights start; one more at the end
    std::string weights;
  };
  using Key = std::pair<std::uint64_t, std::uint64_t>;
  struct Stored {
    std::uint64_t shopID, langID, productID;
    std::string weights;
  };

  static Packed pack(const Names& names);
  static std::vector<std::uint64_t> matches(const Packed& packed, std::string_view weights);

  mutable std::shared_mutex mutex_;
  std::map<Key, Packed> packed_;
  std::map<Key, Names> stored_;  // saved since the load, in place of the packed entries
  bool loaded_ = false;
  std::optional<std::vector<Stored>> sinceLoad_;
};

// Whether `needle` occurs in `haystack` at an even byte offset (a weight boundary).
bool ContainsWeights(std::string_view haystack, std::string_view needle);

}  // namespace qel::product
