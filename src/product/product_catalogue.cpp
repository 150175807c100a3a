// Finding products, reading their history and restoring a text from it.
#include "product/product_description_service.hpp"

namespace qel::product {

Result<SearchResult> ProductDescriptionService::SearchProductDescriptions(
    std::uint64_t /*userID*/, const SearchQuery& query) {
  return SearchProducts(db_, query);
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
