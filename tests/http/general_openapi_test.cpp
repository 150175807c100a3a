// The OpenAPI document against the real route table: every route the server registers is
// documented and every documented operation is a route, so neither can drift from the other.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "api/general_routes.hpp"
#include "api/server.hpp"
#include "config/load.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "db/pool.hpp"
#include "i18n/lang_service.hpp"
#include "i18n/langs_repo.hpp"

namespace qel::api {
namespace {

namespace json = boost::json;
using Route = std::pair<std::string, std::string>;  // method in lower case, path

// The document is parsed once and shared by the tests, which only read it. serverRoutes and
// documentedOperations return sets of the same (method, path) pairs, so the two sides can be
// compared by plain lookup.
class OpenApiDocument : public ::testing::Test {
 protected:
  // Runs once before the first test. Malformed JSON, or a root that is not an object, throws here,
  // so the suite fails before its tests look anything up.
  static void SetUpTestSuite() { doc_ = json::parse(kOpenApiDocument).as_object(); }

  // The (method, path) pairs the real Setup registers, without the static file routes.
  static std::set<Route> serverRoutes() {
    // The silent sink stays until ResetSink below, so it covers loading the configuration as well
    // as building and setting up the server.
    log::SetSink([](std::string_view) {});  // start-up lines of the services
    config::MapEnvironment env({{"DB_HOST", "127.0.0.1"}, {"DB_PORT", "1"}});
    config::Config cfg = config::load(env.view(), "/nonexistent-qel/.env");
    std::unique_ptr<db::Pool> pool = db::Pool::Lazy(cfg.Database);
    i18n::LangsRepo repo(*pool);
    i18n::LangService langs(repo);
    Lanes lanes(cfg);
    // Locals are destroyed in reverse order, so the server goes before the lanes, language
    // service, repository and pool it was built over. Keep it declared after them.
    std::unique_ptr<Server> server = Server::New(Services{cfg, *pool, langs, lanes});
    // EXPECT, not ASSERT: a fatal assertion returns without a value, which does not compile in a
    // function that returns a set. A failed Setup is reported and the collection still runs.
    EXPECT_TRUE(server->Setup());
    log::ResetSink();
    std::set<Route> out;
    for (const auto& [method, path] : server->App().routes()) {
      // These are exact comparisons with the registered patterns. A static route under another
      // pattern would count as an API route and be reported as undocumented.
      if (path == "/*" || path == "/assets/*" || path == "/swagger/assets*") continue;
      // OpenAPI writes method keys in lower case, so a route registered as "GET" has to become
      // "get" before the pairs can match.
      out.emplace(ToLower(method), path);
    }
    return out;
  }

  static std::set<Route> documentedOperations() {
    std::set<Route> out;
    for (const auto& [path, item] : doc_.at("paths").as_object()) {
      // Each key under a path is taken for a method. A path-level key such as "parameters" would
      // be collected too and reported as an operation without a route.
      for (const auto& [method, op] : item.as_object()) out.emplace(method, path);
    }
    return out;
  }

  static json::object doc_;
};
json::object OpenApiDocument::doc_;

TEST_F(OpenApiDocument, DescribesExactlyTheRoutesOfTheServer) {
  std::set<Route> routes = serverRoutes();
  std::set<Route> documented = documentedOperations();
  // With an empty table the first loop below would pass without checking anything. Twenty is a
  // floor, not the exact count, so adding a route does not touch this line.
  ASSERT_GE(routes.size(), 20u) << "the real route table was not built";
  for (const Route& r : routes) {
    // A non-fatal check, so one run lists the undocumented routes together instead of stopping at
    // the first.
    EXPECT_TRUE(documented.contains(r)) << "undocumented route: " << r.first << " " << r.second;
  }
  for (const Route& d : documented) {
    EXPECT_TRUE(routes.contains(d)) << "documented but no route: " << d.first << " " << d.second;
  }
}

TEST_F(OpenApiDocument, OperationsHaveTheirIdsTagsAndSecurity) {
  const json::object& paths = doc_.at("paths").as_object();
  // Declared tags are gathered first, because each operation below may use only names from this
  // set.
  std::set<std::string> tags;
  for (const auto& t : doc_.at("tags").as_array()) {
    tags.insert(std::string(t.at("name").as_string()));
    EXPECT_TRUE(t.as_object().contains("description"));
  }
  std::set<std::string> ids;
  for (const auto& [path, item] : paths) {
    for (const auto& [method, opValue] : item.as_object()) {
      const json::object& op = opValue.as_object();
      std::string where = std::string(method) + " " + std::string(path);
      ASSERT_TRUE(op.contains("operationId")) << where;
      // insert reports false in second when the id is already in the set, which is how a repeated
      // operationId is caught across paths and methods.
      EXPECT_TRUE(ids.insert(std::string(op.at("operationId").as_string())).second)
          << "duplicate operationId at " << where;
      ASSERT_TRUE(op.contains("tags")) << where;
      for (const auto& t : op.at("tags").as_array()) {
        EXPECT_TRUE(tags.contains(std::string(t.as_string()))) << where;
      }
      EXPECT_FALSE(op.at("responses").as_object().empty()) << where;
      // The trailing slash keeps the rule to paths below restricted. The me route is the one
      // guarded path under the public prefix, so it is named in full.
      bool guarded = path.starts_with("/api/v1/restricted/") || path == "/api/v1/public/auth/me";
      // Public operations say so with an empty list; guarded ones name the two schemes.
      ASSERT_TRUE(op.contains("security")) << where;
      // One comparison covers both directions: for /health guarded is false and the list must be
      // empty, for auth/me it is true and the list must have an entry.
      EXPECT_EQ(op.at("security").as_array().empty(), !guarded) << where;
      if (guarded) {
        EXPECT_TRUE(op.at("responses").as_object().contains("401")) << where;
      }
    }
  }
  // at throws for an unknown path or method, so a missing operation fails the test rather than
  // comparing as an empty id.
  auto opId = [&](std::string_view path, std::string_view method) {
    return std::string(paths.at(path).at(method).at("operationId").as_string());
  };
  const std::string a = "/api/v1/public/auth";
  const std::string p = "/api/v1/restricted/product-description";
  // The uniqueness check above would still pass if two ids were swapped or renamed; this table
  // ties each listed id to its path and method.
  const std::vector<std::tuple<std::string, std::string, std::string>> named = {
      {"/health", "get", "getHealth"},
      {"/api/v1/langs", "get", "getLanguages"},
      {"/api/v1/translations", "get", "getTranslations"},
      {"/api/v1/translations/reload", "get", "reloadTranslations"},
      {"/api/v1/settings", "get", "getSettings"},
      {a + "/login", "post", "login"},
      {a + "/register", "post", "register"},
      {a + "/complete-registration", "post", "completeRegistration"},
      {a + "/forgot-password", "post", "forgotPassword"},
      {a + "/reset-password", "post", "resetPassword"},
      {a + "/logout", "post", "logout"},
      {a + "/refresh", "post", "refreshToken"},
      {a + "/me", "get", "getMe"},
      {a + "/google", "get", "googleLogin"},
      {a + "/google/callback", "get", "googleCallback"},
      {p + "/get-product-description", "get", "getProductDescription"},
      {p + "/save-product-description", "post", "saveProductDescription"},
      {p + "/translate-product-description", "get", "translateProductDescription"},
  };
  for (const auto& [path, method, id] : named) EXPECT_EQ(opId(path, method), id) << path;
  for (const auto& [path, method, id] : named) {
    if (path.starts_with(p)) {
      EXPECT_EQ(paths.at(path).at(method).at("tags").as_array().front(), "Admin") << path;
    }
  }
}

// Every "$ref" inside `v` names a schema that exists.
void checkRefs(const json::value& v, const json::object& schemas, const std::string& where) {
  // Walks objects and arrays recursively; strings, numbers and other scalars end the descent.
  if (v.is_object()) {
    for (const auto& [k, child] : v.as_object()) {
      if (k == "$ref") {
        std::string ref(child.as_string());
        // Must be fatal: substr(21) throws on a shorter string. It leaves only this call, so the
        // callers go on with their remaining children.
        ASSERT_TRUE(ref.starts_with("#/components/schemas/")) << ref;
        // The prefix is 21 characters long, so "#/components/schemas/Error" leaves "Error" to look
        // up.
        EXPECT_TRUE(schemas.contains(ref.substr(21))) << "dangling " << ref << " in " << where;
      } else {
        // The trail grows by one key per level, to locate a dangling reference. Array elements add
        // no index.
        checkRefs(child, schemas, where + "/" + std::string(k));
      }
    }
  } else if (v.is_array()) {
    for (const auto& child : v.as_array()) checkRefs(child, schemas, where);
  }
}

TEST_F(OpenApiDocument, SchemasAndSecuritySchemes) {
  EXPECT_EQ(doc_.at("openapi"), "3.0.3");
  EXPECT_EQ(doc_.at("info").at("title"), "qel API");
  EXPECT_EQ(doc_.at("info").at("contact").at("name"), "API Support");
  const json::object& components = doc_.at("components").as_object();
  const json::object& schemas = components.at("schemas").as_object();
  checkRefs(doc_, schemas, "");
  for (std::string_view name :
       {"LoginRequest", "RegisterRequest", "CompleteRegistrationRequest", "ResetPasswordRequest",
        "AuthResponse", "UserSession", "Error", "Language", "SettingsResponse", "AppSettings",
        "ServerSettings", "AuthSettings", "FeatureFlags", "VersionInfo", "ProductDescription"}) {
    EXPECT_TRUE(schemas.contains(name)) << name;
  }
  // Schemas name the record's keys: a renamed key must show up here.
  auto keys = [&](std::string_view schema) {
    // Boost.JSON objects iterate in insertion order, so the comparisons below fix the order of the
    // properties in the document as well as their names.
    std::vector<std::string> out;
    for (const auto& [k, v] : schemas.at(schema).at("properties").as_object()) out.emplace_back(k);
    return out;
  };
  EXPECT_EQ(keys("UserSession"), (std::vector<std::string>{"user_id", "email", "username", "role",
                                                          "first_name", "last_name", "lang"}));
  EXPECT_EQ(keys("VersionInfo"), (std::vector<std::string>{"version", "commit", "build_date"}));
  EXPECT_EQ(keys("SettingsResponse"),
            (std::vector<std::string>{"app", "server", "auth", "features", "version"}));
  EXPECT_EQ(keys("RegisterRequest"),
            (std::vector<std::string>{"email", "password", "confirm_password", "first_name",
                                      "last_name", "lang"}));
  // Only the number of properties is checked here, so renaming one of them would not fail this
  // line.
  EXPECT_EQ(keys("ProductDescription").size(), 15u);
  const json::object& sec = components.at("securitySchemes").as_object();
  EXPECT_EQ(sec.at("CookieAuth").at("type"), "apiKey");
  EXPECT_EQ(sec.at("CookieAuth").at("in"), "cookie");
  EXPECT_EQ(sec.at("CookieAuth").at("name"), "access_token");
  EXPECT_EQ(sec.at("BearerAuth").at("scheme"), "bearer");
  EXPECT_EQ(sec.at("BearerAuth").at("bearerFormat"), "JWT");
}

}  // namespace
}  // namespace qel::api
