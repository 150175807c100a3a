// The catalogue endpoints: find a product, read a text's history, restore an old text.
#include "api/product_catalogue_routes.hpp"

#include <memory>
#include <optional>
#include <string>

#include "api/bind.hpp"
#include "api/product_conditional.hpp"
#include "api/query_params.hpp"
#include "api/request_locals.hpp"
#include "api/response.hpp"
#include "core/client_errors.hpp"
#include "core/text.hpp"
#include "product/product_maintenance.hpp"

namespace qel::api {
namespace {

// The page size for both search and history when the request gives no limit.
constexpr std::uint64_t kDefaultPage = 20;
// The largest signed 64-bit value, so an accepted number still fits a signed integer without
// turning negative.
constexpr std::uint64_t kMaxOffset = static_cast<std::uint64_t>(INT64_MAX);

// Each method finds the account first, then reads its parameters, then awaits the service, so a
// malformed request ends before any service call. The object is shared between requests and const:
// values of one request belong in locals, not in members.
class ProductCatalogueHandler {
 public:
  ProductCatalogueHandler(std::shared_ptr<product::ProductDescriptionService> service,
                          std::unique_ptr<product::ProductMaintenance> maintenance)
      : productDescriptionService_(std::move(service)), maintenance_(std::move(maintenance)) {}

  Task<Result<void>> SearchProductDescriptions(http::Context& c) const {
    QEL_CO_TRY(std::uint64_t userID, SignedInUserID(c));
    QEL_CO_TRY(auto query, readSearchQuery(c));
    QEL_CO_TRY(auto found, co_await productDescriptionService_->SearchProductDescriptions(
                               userID, std::move(query)));
    c.json(200, product::ToJson(found));
    co_return Result<void>{};
  }

  Task<Result<void>> GetProductHistory(http::Context& c) const {
    QEL_CO_TRY(std::uint64_t userID, SignedInUserID(c));
    QEL_CO_TRY(auto key, readKey(c));
    QEL_CO_TRY(std::uint64_t limit,
               QueryCount(c, "limit", kDefaultPage, 1, product::kMaxHistoryPage));
    // An absent value is passed on as nullopt, not as 0: the range starts at 1, so before=0 is
    // refused.
    QEL_CO_TRY(auto before, QueryOptionalCount(c, "before", 1, kMaxOffset));
    QEL_CO_TRY(auto page, co_await productDescriptionService_->GetProductHistory(
                              userID, key.productID, key.shopID, key.langID, before, limit));
    c.json(200, product::ToJson(page));
    co_return Result<void>{};
  }

  Task<Result<void>> RestoreProductDescription(http::Context& c) const {
    QEL_CO_TRY(std::uint64_t userID, SignedInUserID(c));
    QEL_CO_TRY(auto key, readKey(c));
    QEL_CO_TRY(std::uint64_t historyID, QueryID(c, "historyID"));
    // The If-Match condition travels into the service with the restore instead of being compared
    // here. A condition that does not hold comes back as a successful Result whose outcome says
    // not saved, so it passes this line and RespondSaveOutcome turns it into the 412.
    QEL_CO_TRY(auto restored, co_await productDescriptionService_->RestoreProductDescription(
                                  userID, key.productID, key.shopID, key.langID, historyID,
                                  IfMatchPrecondition(c)));
    co_return RespondSaveOutcome(c, restored);
  }

 private:
  // The parameters are read in a fixed order and the first bad one ends the reading. Both history
  // and restore use this, so they name a text by the same three parameters.
  static Result<product::ProductTextKey> readKey(const http::Context& c) {
    product::ProductTextKey key;
    QEL_TRY(key.productID, QueryID(c, "productID"));
    QEL_TRY(key.shopID, QueryID(c, "productShopID"));
    QEL_TRY(key.langID, QueryID(c, "productLangID"));
    return key;
  }

  static Result<product::SearchQuery> readSearchQuery(const http::Context& c) {
    product::SearchQuery query;
    // Trimmed before the size check, so surrounding spaces do not count towards the limit. An
    // absent q becomes an empty string, which this function lets through.
    query.q = std::string(TrimSpace(c.query("q").value_or("")));
    // The limit counts bytes, not characters: in UTF-8 an "é" uses two of them.
    if (query.q.size() > product::kMaxSearchQueryBytes) return Fail(ErrBadAttribute);
    QEL_TRY(query.shopID, QueryID(c, "productShopID"));
    QEL_TRY(query.langID, QueryID(c, "productLangID"));
    QEL_TRY(query.limit, QueryCount(c, "limit", kDefaultPage, 1, product::kMaxSearchLimit));
    // Counted in results, not pages: with the default limit of 20, the third page is offset=40.
    QEL_TRY(query.offset, QueryCount(c, "offset", 0, 0, kMaxOffset));
    return query;
  }

  std::shared_ptr<product::ProductDescriptionService> productDescriptionService_;
  // Declared after the service, so it is destroyed first: the handler still holds the service,
  // whose search index the maintenance was given, while the maintenance shuts down. Keep this
  // order.
  std::unique_ptr<product::ProductMaintenance> maintenance_;  // runs while the routes exist
};

}  // namespace

void ProductCatalogueRoutes(http::Group& pd, const Services& s,
                            std::shared_ptr<product::ProductDescriptionService> service) {
  // Must be built before the handler: the next statement moves `service` away, and calling
  // SearchIndex() on the emptied pointer would be undefined.
  auto maintenance = std::make_unique<product::ProductMaintenance>(
      s.db, service->SearchIndex(), product::ProductSettingsFromEnv(product::ProcessEnv()));
  auto handler =
      std::make_shared<const ProductCatalogueHandler>(std::move(service), std::move(maintenance));
  pd.get("/search", Bind(handler, &ProductCatalogueHandler::SearchProductDescriptions));
  pd.get("/history", Bind(handler, &ProductCatalogueHandler::GetProductHistory));
  pd.post("/restore", Bind(handler, &ProductCatalogueHandler::RestoreProductDescription));
}

}  // namespace qel::api
