// The catalogue endpoints: find a product, read a text's history, restore an old text.
#include "api/product_catalogue_routes.hpp"

#include <memory>
#include <optional>
#include <string>

#include "api/product_conditional.hpp"
#include "api/query_ids.hpp"
#include "api/response.hpp"
#include "core/client_errors.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "product/product_maintenance.hpp"
#include "product/product_tables.hpp"

namespace qel::api {
namespace {

constexpr std::uint64_t kDefaultPage = 20;
constexpr std::uint64_t kMaxOffset = static_cast<std::uint64_t>(INT64_MAX);

class ProductCatalogueHandler {
 public:
  ProductCatalogueHandler(std::shared_ptr<product::ProductDescriptionService> service,
                          std::unique_ptr<product::ProductMaintenance> maintenance)
      : productDescriptionService_(std::move(service)), maintenance_(std::move(maintenance)) {}

  Result<void> SearchProductDescriptions(http::Context& c) const {
    if (!c.locals.userID) return RespondError(c, ErrInvalidBody);
    auto query = readSearchQuery(c);
    if (!query) return RespondError(c, query.error());
    auto found = productDescriptionService_->SearchProductDescriptions(*c.locals.userID, *query);
    if (!found) return RespondError(c, found.error());
    c.json(200, product::ToJson(*found));
    return {};
  }

  Result<void> GetProductHistory(http::Context& c) const {
    if (!c.locals.userID) return RespondError(c, ErrInvalidBody);
    auto key = readKey(c);
    if (!key) return RespondError(c, key.error());
    auto limit = ParseOptionalQueryNumber(c, "limit", 1, product::kMaxHistoryPage);
    if (!limit) return RespondError(c, limit.error());
    auto before = ParseOptionalQueryNumber(c, "before", 1, kMaxOffset);
    if (!before) return RespondError(c, before.error());
    auto page = productDescriptionService_->GetProductHistory(
        *c.locals.userID, key->productID, key->shopID, key->langID, *before,
        limit->value_or(kDefaultPage));
    if (!page) return RespondError(c, page.error());
    c.json(200, product::ToJson(*page));
    return {};
  }

  Result<void> RestoreProductDescription(http::Context& c) const {
    if (!c.locals.userID) return RespondError(c, ErrInvalidBody);
    auto key = readKey(c);
    if (!key) return RespondError(c, key.error());
    auto historyID = ParseQueryID(c, "historyID");
    if (!historyID) return RespondError(c, historyID.error());
    auto restored = productDescriptionService_->RestoreProductDescription(
        *c.locals.userID, key->productID, key->shopID, key->langID, *historyID,
        IfMatchPrecondition(c));
    if (!restored) return RespondError(c, restored.error());
    return RespondSaveOutcome(c, *restored);
  }

 private:
  static Result<product::ProductTextKey> readKey(const http::Context& c) {
    product::ProductTextKey key;
    QEL_TRY(key.productID, ParseQueryID(c, "productID"));
    QEL_TRY(key.shopID, ParseQueryID(c, "productShopID"));
    QEL_TRY(key.langID, ParseQueryID(c, "productLangID"));
    return key;
  }

  static Result<product::SearchQuery> readSearchQuery(const http::Context& c) {
    product::SearchQuery query;
    query.q = std::string(TrimSpace(c.query("q").value_or("")));
    if (query.q.size() > product::kMaxSearchQueryBytes) return Fail(ErrBadAttribute);
    QEL_TRY(query.shopID, ParseQueryID(c, "productShopID"));
    QEL_TRY(query.langID, ParseQueryID(c, "productLangID"));
    QEL_TRY(auto limit, ParseOptionalQueryNumber(c, "limit", 1, product::kMaxSearchLimit));
    QEL_TRY(auto offset, ParseOptionalQueryNumber(c, "offset", 0, kMaxOffset));
    query.limit = limit.value_or(kDefaultPage);
    query.offset = offset.value_or(0);
    return query;
  }

  std::shared_ptr<product::ProductDescriptionService> productDescriptionService_;
  std::unique_ptr<product::ProductMaintenance> maintenance_;  // runs while the routes exist
};

}  // namespace

void ProductCatalogueRoutes(http::Group& pd, const Services& s,
                            std::shared_ptr<product::ProductDescriptionService> service) {
  // Created now so the first save finds them; a database that is not there yet gets them from
  // the background work later.
  if (s.db.everConnected()) {
    if (auto made = product::EnsureProductTables(s.db); !made) {
      log::Error("product tables unavailable", {{"error", made.error().text()}});
    }
  }
  auto maintenance = std::make_unique<product::ProductMaintenance>(
      s.db, service->SearchIndex(), product::ProductSettingsFromEnv(product::ProcessEnv()));
  auto handler =
      std::make_shared<ProductCatalogueHandler>(std::move(service), std::move(maintenance));
  pd.get("/search",
         [handler](http::Context& c) { return handler->SearchProductDescriptions(c); });
  pd.get("/history", [handler](http::Context& c) { return handler->GetProductHistory(c); });
  pd.post("/restore",
          [handler](http::Context& c) { return handler->RestoreProductDescription(c); });
}

}  // namespace qel::api
