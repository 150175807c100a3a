// Finding products, reading their history and restoring a text from it.
#include "core/log.hpp"
#include "product/product_description_service.hpp"
#include "product/search_sync.hpp"

namespace qel::product {

Task<Result<SearchResult>> ProductDescriptionService::SearchProductDescriptions(
    std::uint64_t /*userID*/, SearchQuery query) {
  co_return co_await SearchProducts(db_, names_, std::move(query));
}

// Gets the name's weights from NameWeights first and stores them only on success, so after a
// failure the index keeps what it had for this product. It returns nothing to check: the failure
// is logged and does not reach the caller.
Task<void> ProductDescriptionService::indexName(std::uint64_t productID, std::uint64_t shopID,
                                                std::uint64_t langID, std::string name) {
  auto weights = co_await NameWeights(db_, std::move(name));
  if (!weights) {
    log::Warn("product name not indexed", {{"error", weights.error().text()}});
    co_return;
  }
  names_.Store(shopID, langID, productID, std::move(*weights));
}

Task<Result<HistoryPage>> ProductDescriptionService::GetProductHistory(
    std::uint64_t /*userID*/, std::uint64_t productID, std::uint64_t productShopID,
    std::uint64_t productLangID, std::optional<std::uint64_t> before, std::uint64_t limit) {
  ProductTextKey key{productID, productShopID, productLangID};
  co_return co_await ReadHistory(db_, key, before, limit);
}

Task<Result<SaveOutcome>> ProductDescriptionService::RestoreProductDescription(
    std::uint64_t userID, std::uint64_t productID, std::uint64_t productShopID,
    std::uint64_t productLangID, std::uint64_t historyID, Precondition precondition) {
  ProductTextKey key{productID, productShopID, productLangID};
  // The lookup is bound to the row's key, so an id from another product, shop or language ends
  // here and nothing is saved.
  QEL_CO_TRY(HistoryEntry entry, co_await FindHistoryEntry(db_, key, historyID));
  std::map<std::string, std::string> updates;
  updates.emplace(std::move(entry.field), std::move(entry.oldText));
  // Going through the ordinary save applies its checks and records the restore as a change of its
  // own. For an entry "A" to "B" on a text that is now "C", "A" is written and the history gains
  // "C" to "A".
  co_return co_await SaveProductDescription(userID, productID, productShopID, productLangID,
                                            std::move(updates), std::move(precondition));
}

}  // namespace qel::product
