// GET /catalogue/coverage and /catalogue/products: how far each language is translated.
#include "api/catalogue_coverage_routes.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <string>

#include "api/bind.hpp"
#include "api/query_params.hpp"
#include "api/request_locals.hpp"
#include "catalogue/coverage.hpp"
#include "core/client_errors.hpp"
#include "core/text.hpp"

namespace qel::api {
namespace {

// Products on a page when the request gives no "limit"; a given one may run from 1 to the
// catalogue's own maximum.
constexpr std::uint64_t kDefaultPage = 50;
// The largest value that still fits a signed 64-bit integer, so an accepted offset can be
// converted to one without turning negative.
constexpr std::uint64_t kMaxOffset = static_cast<std::uint64_t>(INT64_MAX);

// Holds only references to shared services, which must outlive the routes; what a request asks for
// stays in local variables.
class CoverageHandler {
 public:
  explicit CoverageHandler(const Services& s) : db_(s.db), langs_(s.langs) {}

  Task<Result<void>> GetCoverage(http::Context& c) const {
    // Only success matters here, the id itself is not used: a request without a signed-in user
    // ends before its parameters are read.
    QEL_CO_TRY_VOID(SignedInUserID(c));
    QEL_CO_TRY(std::uint64_t shopID, QueryID(c, "productShopID"));
    QEL_CO_TRY(std::uint64_t sourceLangID, QueryID(c, "sourceLangID"));
    QEL_CO_TRY(auto coverage, co_await catalogue::ReadCoverage(db_, langs_, shopID, sourceLangID));
    boost::json::array languages;
    for (const auto& l : coverage) languages.push_back(catalogue::ToJson(l));
    c.json(200, boost::json::object{{"source_lang_id", sourceLangID},
                                    {"languages", std::move(languages)}});
    co_return Result<void>{};
  }

  // Fills the query step by step and returns at the first bad parameter, so the catalogue is read
  // only with a query that passed each check.
  Task<Result<void>> GetProducts(http::Context& c) const {
    QEL_CO_TRY_VOID(SignedInUserID(c));
    catalogue::ProductsQuery q;
    QEL_CO_TRY(q.shopID, QueryID(c, "productShopID"));
    QEL_CO_TRY(q.sourceLangID, QueryID(c, "sourceLangID"));
    QEL_CO_TRY(q.targetLangID, QueryID(c, "targetLangID"));
    // A missing state and "all" both leave q.state empty, which means no filter. An unknown name
    // is refused, since its empty result would otherwise look just like "all".
    std::string state = c.query("state").value_or("all");
    if (state != "all") {
      q.state = catalogue::StateFromName(state);
      if (!q.state) co_return Fail(ErrBadAttribute);
    }
    // Trimmed before it is measured, so blanks around the text do not count towards the limit,
    // which is in bytes.
    q.q = std::string(TrimSpace(c.query("q").value_or("")));
    if (q.q.size() > catalogue::kMaxQueryBytes) co_return Fail(ErrBadAttribute);
    QEL_CO_TRY(q.limit, QueryCount(c, "limit", kDefaultPage, 1, catalogue::kMaxProductPage));
    QEL_CO_TRY(q.offset, QueryCount(c, "offset", 0, 0, kMaxOffset));
    QEL_CO_TRY(auto page, co_await catalogue::ReadProducts(db_, q));
    c.json(200, catalogue::ToJson(page));
    co_return Result<void>{};
  }

 private:
  db::Pool& db_;
  i18n::LangService& langs_;
};

}  // namespace

// Sets no guard of its own; the caller passes a group that already demands the editor role.
void CatalogueCoverageRoutes(http::Group& catalogueGroup, const Services& s) {
  auto handler = std::make_shared<const CoverageHandler>(s);
  catalogueGroup.get("/coverage", Bind(handler, &CoverageHandler::GetCoverage));
  catalogueGroup.get("/products", Bind(handler, &CoverageHandler::GetProducts));
}

}  // namespace qel::api
