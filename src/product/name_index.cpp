#include "product/name_index.hpp"

#include <mutex>

namespace qel::product {

bool ContainsWeights(std::string_view haystack, std::string_view needle) {
  for (size_t at = haystack.find(needle); at != std::string_view::npos;
       at = haystack.find(needle, at + 1)) {
    if (at % 2 == 0) return true;
  }
  return false;
}

void NameIndex::BeginLoad() {
  std::unique_lock lock(mutex_);
  sinceLoad_.emplace();
}

// A save that committed while the load read older rows must not be undone by it.
void NameIndex::Replace(Lists lists) {
  std::unique_lock lock(mutex_);
  if (sinceLoad_) {
    for (Stored& s : *sinceLoad_) lists[{s.shopID, s.langID}][s.productID] = std::move(s.weights);
    sinceLoad_.reset();
  }
  lists_ = std::move(lists);
  loaded_ = true;
}

void NameIndex::Store(std::uint64_t shopID, std::uint64_t langID, std::uint64_t productID,
                      std::string weights) {
  std::unique_lock lock(mutex_);
  if (sinceLoad_) sinceLoad_->push_back({shopID, langID, productID, weights});
  lists_[{shopID, langID}][productID] = std::move(weights);
}

bool NameIndex::Loaded() const {
  std::shared_lock lock(mutex_);
  return loaded_;
}

NameIndex::Page NameIndex::Find(std::uint64_t shopID, std::uint64_t langID,
                                std::string_view weights, std::optional<std::uint64_t> skipID,
                                std::uint64_t offset, std::uint64_t count) const {
  Page page;
  std::shared_lock lock(mutex_);
  auto list = lists_.find({shopID, langID});
  if (list == lists_.end()) return page;
  std::uint64_t seen = 0;
  for (const auto& [id, names] : list->second) {
    if (id == skipID || !ContainsWeights(names, weights)) continue;
    if (seen++ < offset) continue;
    if (page.productIDs.size() == count) {
      page.hasMore = true;
      break;
    }
    page.productIDs.push_back(id);
  }
  return page;
}

}  // namespace qel::product
