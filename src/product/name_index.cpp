/*
 * Searches product names as weight bytes held in memory. A full load packs each language's names
 * into one buffer, and later saves go into a map that overrides the packed entries in Find. A load
 * runs as BeginLoad, then reading the rows, then Replace, which reapplies the saves made in
 * between. A shared mutex lets searches run side by side while writers exclude them.
 */
#include "product/name_index.hpp"

#include <string.h>

#include <algorithm>
#include <iterator>
#include <mutex>

namespace qel::product {
namespace {

// glibc's memmem (two-way search): fast also for needles full of zero bytes, which the weights
// of Latin letters are.
size_t findBytes(std::string_view haystack, std::string_view needle, size_t from) {
  if (from > haystack.size()) return std::string_view::npos;
  const void* hit = memmem(haystack.data() + from, haystack.size() - from, needle.data(),
                           needle.size());
  if (hit == nullptr) return std::string_view::npos;
  return static_cast<size_t>(static_cast<const char*>(hit) - haystack.data());
}

}  // namespace

bool ContainsWeights(std::string_view haystack, std::string_view needle) {
  // An empty needle matches here as it does in matches, so packed and saved names answer alike.
  if (needle.empty()) return true;
  for (size_t at = findBytes(haystack, needle, 0); at != std::string_view::npos;
       at = findBytes(haystack, needle, at + 1)) {
    // In the bytes 01 02 03 04 the needle 02 03 is found at 1, across two weights, and does not
    // count.
    if (at % 2 == 0) return true;
  }
  return false;
}

NameIndex::Packed NameIndex::pack(const Names& names) {
  Packed p;
  p.ids.reserve(names.size());
  p.starts.reserve(names.size() + 1);
  for (const auto& [id, weights] : names) {
    p.ids.push_back(id);
    // Names of 4 and 6 bytes give starts 0, 4 and 10; the closing entry lets the last name find
    // its end like the others.
    p.starts.push_back(p.weights.size());
    p.weights += weights;
  }
  p.starts.push_back(p.weights.size());
  return p;
}

// A hit counts when it lies inside one name and on a weight boundary of it.
std::vector<std::uint64_t> NameIndex::matches(const Packed& p, std::string_view weights) {
  if (weights.empty()) return p.ids;
  std::vector<std::uint64_t> out;
  size_t at = findBytes(p.weights, weights, 0);
  while (at != std::string_view::npos) {
    // Finds the last start not after the hit: with starts 0, 4, 10 a hit at 5 belongs to entry 1.
    // Of entries sharing a start, this picks the last, which passes over empty names.
    size_t entry = static_cast<size_t>(
        std::upper_bound(p.starts.begin(), p.starts.end(), at) - p.starts.begin() - 1);
    size_t end = p.starts[entry + 1];
    if ((at - p.starts[entry]) % 2 == 0 && at + weights.size() <= end) {
      out.push_back(p.ids[entry]);
      // Going on from the name's end lists a product once, however often its name matches, and
      // keeps the ids ascending.
      at = findBytes(p.weights, weights, end);
    } else {
      at = findBytes(p.weights, weights, at + 1);
    }
  }
  return out;
}

void NameIndex::BeginLoad() {
  std::unique_lock lock(mutex_);
  sinceLoad_.emplace();
}

// A save that committed while the load read older rows must not be undone by it.
void NameIndex::Replace(const Lists& lists) {
  // Packed before the lock is taken, so searches go on meanwhile.
  std::map<Key, Packed> packed;
  for (const auto& [key, names] : lists) packed.emplace(key, pack(names));
  std::unique_lock lock(mutex_);
  packed_ = std::move(packed);
  stored_.clear();
  if (sinceLoad_) {
    // Applied in the order saved, so the latest name of a product wins.
    for (Stored& s : *sinceLoad_) stored_[{s.shopID, s.langID}][s.productID] = s.weights;
    sinceLoad_.reset();
  }
  loaded_ = true;
}

void NameIndex::Store(std::uint64_t shopID, std::uint64_t langID, std::uint64_t productID,
                      std::string weights) {
  std::unique_lock lock(mutex_);
  // This copy must come before the move below, which empties the string.
  if (sinceLoad_) sinceLoad_->push_back({shopID, langID, productID, weights});
  stored_[{shopID, langID}][productID] = std::move(weights);
}

bool NameIndex::Loaded() const {
  std::shared_lock lock(mutex_);
  return loaded_;
}

NameIndex::Page NameIndex::Find(std::uint64_t shopID, std::uint64_t langID,
                                std::string_view weights, std::optional<std::uint64_t> skipID,
                                std::uint64_t offset, std::uint64_t count) const {
  std::vector<std::uint64_t> found;
  {
    std::shared_lock lock(mutex_);
    auto packed = packed_.find({shopID, langID});
    if (packed != packed_.end()) found = matches(packed->second, weights);
    auto stored = stored_.find({shopID, langID});
    if (stored != stored_.end()) {
      // Saved names replace the packed ones of the same products.
      std::erase_if(found, [&](std::uint64_t id) { return stored->second.contains(id); });
      std::vector<std::uint64_t> saved;
      for (const auto& [id, w] : stored->second) {
        if (ContainsWeights(w, weights)) saved.push_back(id);
      }
      std::vector<std::uint64_t> merged;
      // Both lists are ascending and, after the erase above, share no id, so the merge stays
      // sorted without duplicates.
      std::merge(found.begin(), found.end(), saved.begin(), saved.end(),
                 std::back_inserter(merged));
      found = std::move(merged);
    }
  }
  // Removed before paging, so that offset and count apply to what the caller gets: 25 left with
  // offset 20 and count 10 give 5 ids and no more.
  if (skipID) std::erase(found, *skipID);
  Page page;
  if (offset >= found.size()) return page;
  size_t end = static_cast<size_t>(std::min<std::uint64_t>(found.size(), offset + count));
  page.productIDs.assign(found.begin() + static_cast<std::ptrdiff_t>(offset),
                         found.begin() + static_cast<std::ptrdiff_t>(end));
  page.hasMore = end < found.size();
  return page;
}

}  // namespace qel::product
