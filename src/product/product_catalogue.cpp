// Finding products, reading their history and restoring a text from it.
#include "core/log.hpp"
#include "product/product_description_service.hpp"
#include "product/search_sync.hpp"

namespace qel::product {

Result<SearchResult> ProductDescriptionService::SearchProductDescriptions(
    std::uint64_t /*userID*/, const SearchQuery& query) {
  return SearchProducts(db_, names_, query);
}

void ProductDescriptionService::indexName(std::uint64_t productID, std::uint64_t shopID,
                                          std::uint64_t langID, const std::string& name) {
  auto weights = NameWeights(db_, name);
  if (!weights) {
    log::Warn("product name not indexed", {{"error", weights.error().text()}});
    return;
  }
  names_.Store(shopID, langID, productID, std::move(*weights));
}

Result<HistoryPage> ProductDescriptionService::GetProductHistory(
    std::uint64_t /*userID*/, std::uint64_t productID, std::uint64_t productShopID,
    std::uint64_t productLangID, std::optional<std::uint64_t> before, std::uint64_t limit) {
  return ReadHistory(db_, {productID, productShopID, productLangID}, before, limit);
}

Result<SaveOutcome> ProductDescriptionService::RestoreProductDescription(
    std::uint64_t userID, std::uint64_t productID, std::uint64_t productShopID,
    std::uint64_t productLangID, std::uint64_t historyID, const Precondition& precondition) {
  QEL_TRY(HistoryEntry entry,
          FindHistoryEntry(db_, {productID, productShopID, productLangID}, historyID));
  return SaveProductDescription(userID, productID, productShopID, productLangID,
                                {{entry.field, entry.oldText}}, precondition);
}

}  // namespace qel::product
