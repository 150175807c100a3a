/*
 * Assembles the catalogue's part of the restricted API: it creates the route groups, builds the
 * objects behind them and hands both to the function that registers each set of endpoints. The
 * groups come from one helper that adds the editor role guard, except the two for language styles,
 * which are plain. Objects with a longer life, such as the job runner and the review parts, are
 * passed on as shared pointers, so they outlast this setup.
 */
#include "api/catalogue_routes.hpp"

#include "api/catalogue_coverage_routes.hpp"
#include "api/draft_routes.hpp"
#include "api/glossary_routes.hpp"
#include "api/quality_routes.hpp"
#include "api/translation_job_routes.hpp"
#include "catalogue/catalogue_maintenance.hpp"
#include "catalogue/job_runner.hpp"
#include "catalogue/job_settings.hpp"
#include "api/request_locals.hpp"
#include "api/role_guard.hpp"
#include "core/client_errors.hpp"
#include "core/log.hpp"
#include "model/role.hpp"

namespace qel::api {

// Reduces the request locals to what the catalogue needs to know about the caller. Without a
// signed-in account the result is user 0 and no administrator, so a missing login never gives more
// rights. The role is taken through EffectiveRole, not compared as stored.
catalogue::Viewer ViewerOf(const http::Context& c) {
  const RequestLocals& l = Locals(c);
  catalogue::Viewer v;
  v.userID = l.userID.value_or(0);
  v.admin = l.user && model::EffectiveRole(l.user->Role) == model::Role::kAdmin;
  return v;
}

namespace {

// The draft review with the product service whose save it goes through, kept together.
struct ReviewParts : catalogue::DraftReview {
  // The base is built before the members, whatever order they are listed in, so *p is still valid
  // there; only afterwards is p moved into products.
  ReviewParts(db::Pool& db, std::shared_ptr<product::ProductDescriptionService> p,
              std::unique_ptr<catalogue::CatalogueMaintenance> m)
      : DraftReview(db, *p), products(std::move(p)), maintenance(std::move(m)) {}
  std::shared_ptr<product::ProductDescriptionService> products;
  std::unique_ptr<catalogue::CatalogueMaintenance> maintenance;  // runs while the routes exist
};

// The guard is added to the new group before the caller registers routes on it, so they run behind
// it.
http::Group guarded(http::Group& restricted, std::string prefix) {
  http::Group g = restricted.group(std::move(prefix));
  g.use(RequireRole(model::CanEditProducts, ErrEditorRoleRequired));
  return g;
}

}  // namespace

void CatalogueRoutes(http::Group& restricted, const Services& s,
                     std::shared_ptr<product::ProductDescriptionService> products) {
  http::Group coverage = guarded(restricted, "/catalogue");
  CatalogueCoverageRoutes(coverage, s);

  // Read from the environment once, while the routes are set up; a later change has no effect on
  // this runner's settings.
  catalogue::JobSettings settings = catalogue::JobSettingsFromEnv(product::ProcessEnv());
  auto runner = std::make_shared<catalogue::JobRunner>(
      s.db, s.langs, product::OpenAIClient(product::OpenAISettingsFromEnv(product::ProcessEnv())),
      s.lanes.outgoing, settings);
  http::Group jobs = guarded(restricted, "/translation-jobs");
  http::Group job = guarded(restricted, "/translation-job");
  TranslationJobRoutes(jobs, job, s, std::move(runner));

  http::Group glossary = guarded(restricted, "/glossary");
  GlossaryRoutes(glossary, s);
  http::Group styles = restricted.group("/language-styles");
  http::Group style = restricted.group("/language-style");
  LanguageStyleRoutes(styles, style, s);
  http::Group checks = guarded(restricted, "/product-description");
  QualityCheckRoutes(checks, s, products);

  // The last use of products, so it may be moved; the quality checks above must get their copy
  // first, or they would receive an empty pointer.
  auto review = std::make_shared<ReviewParts>(
      s.db, std::move(products), std::make_unique<catalogue::CatalogueMaintenance>(s.db));
  http::Group drafts = guarded(restricted, "/drafts");
  http::Group draft = guarded(restricted, "/draft");
  DraftRoutes(drafts, draft, std::move(review));
}

}  // namespace qel::api
