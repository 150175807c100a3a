// The product description endpoints: read, save and machine-translate one product's texts.
#include <boost/json/object.hpp>

#include <array>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>

#include "api/bind.hpp"
#include "api/product_catalogue_routes.hpp"
#include "api/product_conditional.hpp"
#include "api/query_params.hpp"
#include "api/request_locals.hpp"
#include "api/response.hpp"
#include "api/role_guard.hpp"
#include "api/routes.hpp"
#include "catalogue/translation_guides.hpp"
#include "core/client_errors.hpp"
#include "product/markup_structure.hpp"
#include "product/product_description_service.hpp"

namespace qel::api {
namespace {

// The save body: an object whose members are all strings.
Result<std::map<std::string, std::string>> bindUpdates(const http::Context& c) {
  // Only the shape is checked here; member names go on to the service as they came. One value that
  // is not a string, null included, refuses the whole body, so no part of it is saved.
  auto body = c.bindBody();
  if (!body) return Fail(ErrInvalidBody);
  std::map<std::string, std::string> updates;
  for (const auto& member : *body) {
    if (!member.value().is_string()) return Fail(ErrInvalidBody);
    updates[std::string(member.key())] = std::string(member.value().get_string());
  }
  return updates;
}

// A model call takes seconds: asking again sooner would meet the same full slots.
constexpr std::string_view kTranslationRetryAfterSeconds = "5";

// Reads, saves and translates through one shared service. Each method needs a signed-in account
// and complete ids before it calls that service, and the conditional answers are left to the
// entity tag helpers.
class ProductDescriptionHandler {
 public:
  ProductDescriptionHandler(std::shared_ptr<product::ProductDescriptionService> service,
                            const config::Config& config, db::Pool& db)
      : productDescriptionService_(std::move(service)), config_(config), db_(db) {}

  Task<Result<void>> GetProductDescription(http::Context& c) const {
    QEL_CO_TRY(std::uint64_t userID, SignedInUserID(c));
    QEL_CO_TRY(IDs ids, readIDs(c, {"productID", "productShopID", "productLangID"}));
    // The array has four slots and a structured binding must name them all. Only three keys were
    // read, so the last one is still 0.
    auto [productID, shopID, langID, unused] = ids;
    QEL_CO_TRY(auto p, co_await productDescriptionService_->GetProductDescription(userID, productID,
                                                                                  shopID, langID));
    co_return RespondTexts(c, p);
  }

  Task<Result<void>> SaveProductDescription(http::Context& c) const {
    QEL_CO_TRY(std::uint64_t userID, SignedInUserID(c));
    QEL_CO_TRY(IDs ids, readIDs(c, {"productID", "productShopID", "productLangID"}));
    auto [productID, shopID, langID, unused] = ids;
    QEL_CO_TRY(auto updates, bindUpdates(c));
    // A failed If-Match is an outcome, not an error: it passes this line and is answered as a 412
    // by RespondSaveOutcome. Only real failures end the handler here.
    QEL_CO_TRY(auto saved,
               co_await productDescriptionService_->SaveProductDescription(
                   userID, productID, shopID, langID, std::move(updates), IfMatchPrecondition(c)));
    co_return RespondSaveOutcome(c, saved);
  }

  // Works in three awaited steps: load the guide for this shop and language pair, translate, then
  // read the source texts again to compare the markup. The translation is only returned to the
  // client; this handler does not call the save.
  Task<Result<void>> TranslateProductDescription(http::Context& c) const {
    QEL_CO_TRY(std::uint64_t userID, SignedInUserID(c));
    QEL_CO_TRY(IDs ids,
               readIDs(c, {"productID", "productShopID", "productFromLangID", "productToLangID"}));
    auto [productID, shopID, fromLangID, toLangID] = ids;
    catalogue::TermPair pair{shopID, fromLangID, toLangID};
    // Loaded before the translation because the guide is one of its inputs. A failure here ends
    // the request before the translation is started.
    QEL_CO_TRY(product::TranslationGuide guide,
               co_await catalogue::LoadTranslationGuide(db_, pair));
    // Checked by hand instead of with QEL_CO_TRY, because the Retry-After header has to be set
    // before the error leaves the handler.
    auto p = co_await productDescriptionService_->TranslateProductDescription(
        userID, productID, shopID, fromLangID, toLangID, guide);
    if (!p) {
      if (p.error().is(ErrTooManyTranslations)) {
        c.setHeader("Retry-After", kTranslationRetryAfterSeconds);
      }
      co_return Fail(p.error());
    }
    // The translation call hands back only the translated texts, so the source needs its own read.
    // If this read fails, the request fails too, although the translation succeeded.
    QEL_CO_TRY(auto source, co_await productDescriptionService_->GetProductDescription(
                                userID, productID, shopID, fromLangID));
    boost::json::value answer = model::ToJson(*p);
    // Added beside the members of the translated texts, so the client gets texts and differences
    // in one object. as_object() throws unless ToJson produced an object.
    answer.as_object()["markup_differences"] = product::MarkupDifferencesJson(source, *p);
    c.json(200, answer);
    co_return Result<void>{};
  }

 private:
  using IDs = std::array<std::uint64_t, 4>;

  // The keys in order; the first one missing or malformed ends the reading.
  static Result<IDs> readIDs(const http::Context& c, std::initializer_list<std::string_view> keys) {
    // Zeroed first, so slots without a key read as 0. The index is not checked against the array:
    // callers may pass at most four keys.
    IDs ids{};
    size_t i = 0;
    for (std::string_view key : keys) {
      QEL_TRY(ids[i++], QueryID(c, key));
    }
    return ids;
  }

  std::shared_ptr<product::ProductDescriptionService> productDescriptionService_;
  [[maybe_unused]] const config::Config& config_;  // the three handlers do not read it
  db::Pool& db_;  // the glossary and style a translation follows
};

}  // namespace

// Builds the one service that the description and catalogue routes share, and returns it so that
// the caller can give it to other routes as well.
std::shared_ptr<product::ProductDescriptionService> ProductDescriptionHandlerRoutes(
    http::Group& pd, const Services& s) {
  std::shared_ptr<product::ProductDescriptionService> service =
      product::ProductDescriptionService::New(s.db, s.langs, s.lanes.outgoing,
                                              s.lanes.translationsPerAccount);
  // The service is copied here, not moved, because it is still needed for the catalogue routes and
  // the return value.
  auto handler = std::make_shared<const ProductDescriptionHandler>(service, s.cfg, s.db);
  // Registered with the routes, so they are never reachable without it.
  pd.use(RequireRole(model::CanEditProducts, ErrEditorRoleRequired));
  pd.get("/get-product-description",
         Bind(handler, &ProductDescriptionHandler::GetProductDescription));
  pd.post("/save-product-description",
          Bind(handler, &ProductDescriptionHandler::SaveProductDescription));
  pd.get("/translate-product-description",
         Bind(handler, &ProductDescriptionHandler::TranslateProductDescription));
  // Uses the same group, so search, history and restore are behind the editor guard added above.
  ProductCatalogueRoutes(pd, s, service);
  return service;
}

}  // namespace qel::api
