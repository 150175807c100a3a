// Roles over the real route table and authentication middleware, in process on the demo data:
// who reaches which restricted route, the administration endpoints' inputs, errors and answer
// shapes, and a demotion or deactivation that bites on the very next request.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "api/general_routes.hpp"
#include "api/server.hpp"
#include "auth/accounts_store.hpp"
#include "auth/jwt.hpp"
#include "auth/auth_service.hpp"
#include "auth/password_hash.hpp"
#include "auth/refresh_tokens.hpp"
#include "core/log.hpp"
#include "model/customer_row.hpp"
#include "support/endpoint_services.hpp"
#include "support/http_call.hpp"
#include "support/set_cookie.hpp"
#include "support/test_db.hpp"

namespace qel::api {
namespace {

namespace json = boost::json;
using test::Req;

// Sends requests through the server's router without a socket and compares status, error text and
// JSON with what is expected. Accounts are stored by add(); a request then carries either a token
// signed by tokenFor() or the cookies of a real login. Both lead back to rows in the database, so
// a test can change an account between two requests and see the effect on the second. The OpenAPI
// document built into the server serves as the reference for the list of restricted routes and for
// the fields of the answers.
constexpr std::string_view kSecret = "admin-endpoints-secret";
constexpr std::string_view kPassword = "Password123";
const std::string kAdmin = "/api/v1/restricted/admin";
const std::string kProducts = "/api/v1/restricted/product-description";
const std::string kSessions = "/api/v1/restricted/auth/sessions";
const std::string kTotp = "/api/v1/restricted/auth/totp";

// The messages are compared whole, in English, which is the language call() asks for unless told
// otherwise.
constexpr const char* kEditorRequired =
    "Your account has no access to product texts. Ask an administrator for the editor role.";
constexpr const char* kAdminRequired = "Only administrators can manage accounts.";
constexpr const char* kInactive = "user account is inactive";
constexpr const char* kBadAttribute = "A request parameter is invalid.";
constexpr const char* kNotFound = "The account was not found.";
constexpr const char* kUnknownRole = "Unknown role. The roles are user, editor and admin.";
constexpr const char* kWrongType = "A field of the request has the wrong type.";
constexpr const char* kBadField = "This field cannot be updated.";
constexpr const char* kInvalidBody = "The request body is invalid.";
constexpr const char* kNothing = "The request changes nothing: give role or is_active.";
constexpr const char* kSelf =
    "To demote, deactivate or delete your own account, confirm it (confirm_self).";
constexpr const char* kLastAdmin =
    "The last active administrator cannot be demoted, deactivated or deleted.";

// An answer without an error member yields a marker holding the body, so the comparison fails and
// shows what came instead.
std::string errorOf(const http::Response& res) {
  json::value v = test::JsonBody(res);
  if (!v.is_object() || !v.as_object().contains("error")) return "<no error: " + res.body + ">";
  return std::string(v.at("error").as_string());
}

// A boost::json object keeps its members in the order they were parsed. Comparing two of these
// lists therefore checks the order of the fields as well as their names.
std::vector<std::string> keysOf(const json::object& o) {
  std::vector<std::string> out;
  for (const auto& m : o) out.emplace_back(m.key());
  return out;
}

// GoogleTest builds a new fixture for each test, so the services, the server and the session
// counter start afresh, on accounts that SetUp has put back into a known state.
class AdminEndpoints : public testing::SeededDbTest {
 protected:
  void SetUp() override {
    testing::SeededDbTest::SetUp();
    // A skip or a fatal assertion in the base SetUp returns only from that function, so this one
    // has to check before it touches the database.
    if (IsSkipped() || HasFatalFailure()) return;
    // Leaves just the demo accounts, all active, with at most one administrator and one editor,
    // chosen by address. The last-administrator test depends on that number, and the tests that
    // count change records depend on the emptied table.
    ASSERT_TRUE(
        db().exec("DELETE FROM qel_refresh_tokens; DELETE FROM qel_customer_changes; "
                  "DELETE FROM qel_customers WHERE email NOT LIKE '%@zoreziva.localhost'; "
                  "UPDATE qel_customers SET is_active = 1, role = CASE email "
                  "WHEN 'demo@zoreziva.localhost' THEN 'admin' WHEN 'editor@zoreziva.localhost' "
                  "THEN 'editor' ELSE 'user' END;"));
    // Filled in before the services are built from the configuration. The secret has to be the one
    // tokenFor() signs with, or its tokens would be refused.
    cfg_.Auth.JWTSecret = std::string(kSecret);
    cfg_.Auth.JWTExpiration = 900;
    cfg_.Auth.RefreshExpiration = 86400;
    env_ = std::make_unique<test::EndpointServices>(cfg_, db().pool());
    ASSERT_TRUE(env_->langs().LoadTranslations());
    // Drops the log lines of building and setting up the server; the normal sink is back before
    // the first request.
    log::SetSink([](std::string_view) {});
    server_ = Server::New(env_->services());
    ASSERT_TRUE(server_->Setup());
    log::ResetSink();
  }

  // Stores an account whose address is the tag at example.com and returns it with the ID of its
  // row. The role is stored as given, so a test can also create one the server does not know.
  model::Customer add(const std::string& tag, const std::string& role, bool active = true) {
    model::Customer c;
    c.Email = tag + "@example.com";
    // 4 is the lowest cost bcrypt accepts, which keeps the many accounts of these tests quick to
    // create.
    c.Password = *auth::HashPassword(kPassword, 4);
    c.FirstName = tag;
    c.LastName = "Tester";
    c.Role = role;
    c.IsActive = true;
    c.EmailVerified = true;
    c.Lang = "en";
    EXPECT_TRUE(RunSync(auth::AccountsStore(db().pool()).Insert(c, SystemNow())));
    // The row is inserted active and switched off afterwards. The returned copy is not read again,
    // so its IsActive still says true.
    if (!active) {
      EXPECT_TRUE(db().pool().exec("UPDATE qel_customers SET is_active = 0 WHERE id = ?", {c.ID}));
    }
    return c;
  }

  // A token that claims "admin" whatever the account is: the claims must not matter.
  std::string tokenFor(const model::Customer& c) {
    auth::JWTClaims claims;
    claims.UserID = c.ID;
    claims.Email = c.Email;
    claims.CustomerRole = "admin";
    // A live session of the account: a refresh-token row the token names.
    auto session = RunSync(auth::InsertRefreshToken(
        db().pool(), c.ID, auth::AuthService::hashToken(std::to_string(++sessions_)),
        SystemNow() + std::chrono::hours(1), SystemNow()));
    EXPECT_TRUE(session);
    // If the insert failed, the expectation above has recorded it, and 0 avoids reading an empty
    // result.
    claims.SessionID = session ? *session : 0;
    // Ten minutes, well inside the hour given to the session row, so the token never outlives its
    // session by age.
    claims.Registered.ExpiresAt = UnixSeconds(SystemNow()) + 600;
    return *auth::SignToken(claims, kSecret);
  }

  // The request is taken by value, so the headers are added to a copy. An empty token still sends
  // the header, as "Bearer " with nothing after it; the sign-in below does that on a public route.
  http::Response call(Req r, const std::string& token, const std::string& lang = "en") {
    r.header("Authorization", "Bearer " + token).header("Accept-Language", lang);
    return test::CallRouter(server_->App(), customErrorHandler, r);
  }

  // The document is parsed on the first call and kept for later ones; the caller gets its own copy
  // of the schema.
  static json::object schemaOf(std::string_view name) {
    static const json::object doc = json::parse(kOpenApiDocument).as_object();
    return doc.at("components").at("schemas").at(name).as_object();
  }

  // Members are destroyed in reverse order, so the server goes before the services it was built
  // from, and the configuration goes last. Keep this order when adding members.
  config::Config cfg_;
  std::unique_ptr<test::EndpointServices> env_;
  std::unique_ptr<Server> server_;
  // Raised for each token; the number is the text that gets hashed, so two sessions of one test
  // never share a refresh-token hash.
  int sessions_ = 0;
};

// Works in three steps: list the routes with what an admitted account receives, hold that list
// against the document, then send each request as each account.
TEST_F(AdminEndpoints, TheRoleRuleOnEveryRestrictedRoute) {
  model::Customer target = add("target", "user");
  // The last two accounts show that role names are matched exactly: "superuser" and "Admin" with a
  // capital are treated like a plain user, not like an administrator.
  std::map<std::string, model::Customer> who = {
      {"user", add("plain", "user")},
      {"editor", add("editor", "editor")},
      {"admin", add("admin", "admin")},
      {"inactive admin", add("off", "admin", false)},
      {"unknown role", add("odd", "superuser")},
      {"capitalised", add("caps", "Admin")},
  };
  // The request functions below capture this string by reference, so it has to live until the last
  // of them has run.
  std::string id = std::to_string(target.ID);
  // One request per route that any admitted account gets through the guard with; the
  // product routes are given no ids, so an admitted request ends at the id check.
  struct Route {
    // Written as the document writes them, the method in lower case and the path without a query,
    // because the pair is compared with the document's keys. The request itself may add a query.
    std::string method, path;
    // A function rather than a finished request, so each account gets a newly built one.
    std::function<Req()> request;
    bool adminOnly;
    // The status that proves the guard was passed. It need not be a success: 400, 404, 409 and 503
    // all count, since the guards refuse with 403.
    int admitted;
    bool anyRole = false;  // every signed-in account's own pages, whatever its role
    // Behind the editor guard and then the administrator's: accounts without the editor's
    // role hear that first.
    bool editorGuardFirst = false;
  };
  // The requests are repeated for several accounts, so they must not use up the target. The PATCH
  // sets is_active to the true it already has, and the DELETE names id 0, which gives 404 and
  // leaves the target for the rows after it.
  std::vector<Route> routes = {
      {"get", kProducts + "/get-product-description",
       [&] { return Req("GET", kProducts + "/get-product-description"); }, false, 400},
      {"post", kProducts + "/save-product-description",
       [&] { return Req("POST", kProducts + "/save-product-description").json("{}"); }, false, 400},
      {"get", kProducts + "/translate-product-description",
       [&] { return Req("GET", kProducts + "/translate-product-description"); }, false, 400},
      {"get", kProducts + "/search", [&] { return Req("GET", kProducts + "/search"); }, false, 400},
      {"get", kProducts + "/history", [&] { return Req("GET", kProducts + "/history"); }, false, 400},
      {"post", kProducts + "/restore", [&] { return Req("POST", kProducts + "/restore"); }, false,
       400},
      {"get", kAdmin + "/accounts", [&] { return Req("GET", kAdmin + "/accounts"); }, true, 200},
      {"get", kAdmin + "/account", [&] { return Req("GET", kAdmin + "/account?id=" + id); }, true,
       200},
      {"patch", kAdmin + "/account",
       [&] { return Req("PATCH", kAdmin + "/account?id=" + id).json(R"({"is_active":true})"); },
       true, 200},
      {"delete", kAdmin + "/account", [&] { return Req("DELETE", kAdmin + "/account?id=0"); }, true,
       404},
      {"get", kAdmin + "/account/changes",
       [&] { return Req("GET", kAdmin + "/account/changes?id=" + id); }, true, 200},
      {"get", kSessions, [&] { return Req("GET", kSessions); }, false, 200, true},
      {"delete", kSessions, [&] { return Req("DELETE", kSessions + "?id=0"); }, false, 404, true},
      {"post", kAdmin + "/account/totp-reset",
       [&] { return Req("POST", kAdmin + "/account/totp-reset?id=" + id); }, true, 409},
      // The second factor: no AUTH_TOTP_KEY here, and the others are sent no body.
      {"post", kTotp + "/setup", [&] { return Req("POST", kTotp + "/setup"); }, false, 503, true},
      {"post", kTotp + "/confirm", [&] { return Req("POST", kTotp + "/confirm"); }, false, 400,
       true},
      {"post", kTotp + "/disable", [&] { return Req("POST", kTotp + "/disable"); }, false, 400,
       true},
      {"post", kTotp + "/recovery-codes", [&] { return Req("POST", kTotp + "/recovery-codes"); },
       false, 400, true},
  };
  // The catalogue's routes: as the product routes, editors and administrators.
  const std::string kR = "/api/v1/restricted";
  // The path pointer is captured by value because the function runs long after this loop has
  // ended; capturing the loop variable by reference would leave it dangling.
  for (const char* get : {"/catalogue/coverage", "/catalogue/products", "/translation-job",
                          "/translation-job/items", "/translation-job/events", "/drafts",
                          "/draft"}) {
    routes.push_back({"get", kR + get, [&, get] { return Req("GET", kR + get); }, false, 400});
  }
  for (const char* post : {"/translation-job/pause", "/translation-job/resume",
                           "/translation-job/cancel", "/translation-job/retry-failed",
                           "/draft/approve", "/draft/reject"}) {
    routes.push_back({"post", kR + post, [&, post] { return Req("POST", kR + post); }, false, 400});
  }
  for (const char* post : {"/translation-jobs", "/drafts/approve"}) {
    routes.push_back(
        {"post", kR + post, [&, post] { return Req("POST", kR + post).json("{}"); }, false, 400});
  }
  // A list that needs no parameters, so an admitted account gets 200 here instead of a complaint
  // about a missing one.
  routes.push_back({"get", kR + "/translation-jobs",
                    [&] { return Req("GET", kR + "/translation-jobs"); }, false, 200});
  // The glossary (editors read, administrators change), the styles and the checks.
  for (const char* get : {"/glossary", "/glossary/term/history", "/glossary/export",
                          "/product-description/checks"}) {
    routes.push_back({"get", kR + get, [&, get] { return Req("GET", kR + get); }, false, 400});
  }
  routes.push_back({"post", kR + "/product-description/checks",
                    [&] { return Req("POST", kR + "/product-description/checks"); }, false, 400});
  using Changing = std::tuple<std::string, std::string, std::string>;
  // The method is held twice, in lower case for the comparison with the document and in capitals
  // for the request. The lambda copies verb and path, as the vector they come from is gone after
  // the loop.
  for (const auto& [method, verb, path] :
       std::vector<Changing>{{"post", "POST", "/glossary"},
                             {"patch", "PATCH", "/glossary/term"},
                             {"delete", "DELETE", "/glossary/term"},
                             {"post", "POST", "/glossary/import"}}) {
    routes.push_back({method, kR + path, [&, verb, path] { return Req(verb, kR + path); }, true,
                      400, false, true});
  }
  // Lies among the editors' routes but is open to each active account, hence the last flag.
  routes.push_back({"get", kR + "/language-styles",
                    [&] { return Req("GET", kR + "/language-styles"); }, false, 200, true});
  // editorGuardFirst stays false here, unlike for the glossary changes above, so even a plain user
  // is told that an administrator is needed.
  routes.push_back({"put", kR + "/language-style",
                    [&] { return Req("PUT", kR + "/language-style"); }, true, 400});

  // The table covers every restricted operation of the document (held to the router by its
  // own test), so a new restricted route cannot slip past this rule untested.
  std::set<std::pair<std::string, std::string>> covered, documented;
  // Sets ignore the order of the table, and the comparison below works both ways: a documented
  // route missing here fails, and so does a row the document does not have.
  for (const Route& r : routes) covered.emplace(r.method, r.path);
  json::object doc = json::parse(kOpenApiDocument).as_object();
  for (const auto& [path, item] : doc.at("paths").as_object()) {
    if (!path.starts_with("/api/v1/restricted/")) continue;
    // Each key of a path item is taken as a method, so parameters shared at path level in the
    // document would show up here as an operation without a row.
    for (const auto& [method, op] : item.as_object()) documented.emplace(method, path);
  }
  EXPECT_EQ(covered, documented);

  for (const Route& r : routes) {
    for (const auto& [name, account] : who) {
      SCOPED_TRACE(name + ": " + r.method + " " + r.path);
      // tokenFor() opens a new session for each request, and its claims say admin for all
      // accounts, so differing answers can only come from the stored row.
      auto res = call(r.request(), tokenFor(account));
      // Tested first because inactivity outweighs the rest: this account is refused even where any
      // role will do.
      if (name == "inactive admin") {
        EXPECT_EQ(res.status, 403);
        EXPECT_EQ(errorOf(res), kInactive);
      } else if (name == "admin" || r.anyRole || (name == "editor" && !r.adminOnly)) {
        EXPECT_EQ(res.status, r.admitted) << res.body;
      } else {
        EXPECT_EQ(res.status, 403) << res.body;
        // Picks the message of the guard that refuses first. For POST /glossary a plain user hears
        // the editor text and an editor the administrator text; for GET /admin/accounts both hear
        // the administrator text.
        bool editorRefusal = !r.adminOnly || (r.editorGuardFirst && name != "editor");
        EXPECT_EQ(errorOf(res), editorRefusal ? kEditorRequired : kAdminRequired);
      }
    }
  }

  // The refusals are translated.
  auto pl = call(Req("GET", kProducts + "/get-product-description"), tokenFor(who["user"]), "pl");
  EXPECT_EQ(errorOf(pl),
            "Twoje konto nie ma dostępu do opisów produktów. Poproś administratora o rolę "
            "redaktora.");
  auto plAdmin = call(Req("GET", kAdmin + "/accounts"), tokenFor(who["editor"]), "pl");
  EXPECT_EQ(errorOf(plAdmin), "Kontami mogą zarządzać tylko administratorzy.");
}

// The administrator "boss" sends all requests, so the path in self is the sender's own account and
// t is somebody else's.
TEST_F(AdminEndpoints, InputsAndErrors) {
  model::Customer boss = add("boss", "admin");
  model::Customer target = add("target", "user");
  std::string t = kAdmin + "/account?id=" + std::to_string(target.ID);
  std::string self = kAdmin + "/account?id=" + std::to_string(boss.ID);
  // Malformed and missing are kept apart: 99999999999999999999 does not fit in 64 bits and gives
  // 400 like "abc", whereas 999999 is a proper id without an account and gives 404. In a PATCH one
  // unknown field refuses the whole body, even beside a valid role, and confirm_self alone counts
  // as no change.
  struct Case {
    std::string method, target, body;
    int status;
    std::string error;
  } cases[] = {
      {"GET", kAdmin + "/account", "", 400, kBadAttribute},
      {"GET", kAdmin + "/account?id=", "", 400, kBadAttribute},
      {"GET", kAdmin + "/account?id=abc", "", 400, kBadAttribute},
      {"GET", kAdmin + "/account?id=-1", "", 400, kBadAttribute},
      {"GET", kAdmin + "/account?id=1.5", "", 400, kBadAttribute},
      {"GET", kAdmin + "/account?id=99999999999999999999", "", 400, kBadAttribute},
      {"GET", kAdmin + "/account?id=999999", "", 404, kNotFound},
      {"GET", kAdmin + "/accounts?limit=0", "", 400, kBadAttribute},
      {"GET", kAdmin + "/accounts?limit=101", "", 400, kBadAttribute},
      {"GET", kAdmin + "/accounts?limit=ten", "", 400, kBadAttribute},
      {"GET", kAdmin + "/accounts?offset=-1", "", 400, kBadAttribute},
      {"GET", kAdmin + "/accounts?role=root", "", 400, kUnknownRole},
      {"GET", kAdmin + "/accounts?role=Admin", "", 400, kUnknownRole},
      {"GET", kAdmin + "/accounts?active=yes", "", 400, kBadAttribute},
      {"GET", kAdmin + "/accounts?verified=1", "", 400, kBadAttribute},
      {"GET", kAdmin + "/accounts?provider=facebook", "", 400, kBadAttribute},
      {"GET", kAdmin + "/accounts?sort=random", "", 400, kBadAttribute},
      {"GET", kAdmin + "/accounts?q=" + std::string(256, 'a'), "", 400, kBadAttribute},
      {"GET", kAdmin + "/account/changes?id=x", "", 400, kBadAttribute},
      {"GET", kAdmin + "/account/changes?id=999999", "", 404, kNotFound},
      {"GET", kAdmin + "/account/changes?id=1&limit=500", "", 400, kBadAttribute},
      {"PATCH", t, "not json", 400, kInvalidBody},
      {"PATCH", t, "[]", 400, kInvalidBody},
      {"PATCH", t, R"({"role":"root"})", 400, kUnknownRole},
      {"PATCH", t, R"({"role":"Editor"})", 400, kUnknownRole},
      {"PATCH", t, R"({"role":5})", 400, kWrongType},
      {"PATCH", t, R"({"role":null})", 400, kWrongType},
      {"PATCH", t, R"({"is_active":"false"})", 400, kWrongType},
      {"PATCH", t, R"({"is_active":0})", 400, kWrongType},
      {"PATCH", t, R"({"is_active":true,"confirm_self":"yes"})", 400, kWrongType},
      {"PATCH", t, R"({"email":"x@example.com"})", 400, kBadField},
      {"PATCH", t, R"({"role":"admin","password":"x"})", 400, kBadField},
      {"PATCH", t, "{}", 400, kNothing},
      {"PATCH", t, R"({"confirm_self":true})", 400, kNothing},
      {"PATCH", kAdmin + "/account?id=999999", R"({"role":"user"})", 404, kNotFound},
      {"PATCH", kAdmin + "/account", R"({"role":"user"})", 400, kBadAttribute},
      {"PATCH", self, R"({"role":"editor"})", 409, kSelf},
      {"PATCH", self, R"({"is_active":false})", 409, kSelf},
      {"DELETE", self, "", 409, kSelf},
      {"DELETE", t + "&confirm_self=maybe", "", 400, kBadAttribute},
      {"DELETE", kAdmin + "/account?id=999999", "", 404, kNotFound},
  };
  for (const Case& c : cases) {
    // The target is cut to 80 characters so that the query of 256 letters does not flood the
    // failure message.
    SCOPED_TRACE(c.method + " " + c.target.substr(0, 80) + " " + c.body);
    Req r(c.method, c.target);
    if (!c.body.empty()) r.json(c.body);
    auto res = call(r, tokenFor(boss));
    EXPECT_EQ(res.status, c.status) << res.body;
    EXPECT_EQ(errorOf(res), c.error);
  }
  // None of the refused requests changed anything.
  auto stored =
      db().pool().queryOne("SELECT role, is_active FROM qel_customers WHERE id = ?", {target.ID});
  // Still "user", although one refused body paired a valid role of admin with a password field: a
  // request is applied whole or not at all.
  EXPECT_EQ(stored->str(0), "user");
  EXPECT_TRUE(stored->boolean(1));
  // SetUp emptied this table, and the count covers all accounts, so it also shows that the refused
  // changes to the sender's own account left no record.
  EXPECT_EQ(db().pool().queryOne("SELECT COUNT(*) FROM qel_customer_changes")->u64(0), 0u);

  // The last administrator, over HTTP: the demo admin goes, then the actor cannot.
  ASSERT_TRUE(
      db().exec("UPDATE qel_customers SET role = 'user' WHERE role = 'admin' AND "
                "email LIKE '%@zoreziva.localhost'"));
  // Without confirm_self the answer would be kSelf, as in the table above. The confirmation gets
  // the request past that check and on to the rule about the last administrator.
  auto last =
      call(Req("PATCH", self).json(R"({"role":"editor","confirm_self":true})"), tokenFor(boss));
  EXPECT_EQ(last.status, 409);
  EXPECT_EQ(errorOf(last), kLastAdmin);
  // DELETE takes the confirmation from the query, where PATCH takes it from the body.
  auto lastDelete = call(Req("DELETE", self + "&confirm_self=true"), tokenFor(boss));
  EXPECT_EQ(lastDelete.status, 409);
  EXPECT_EQ(errorOf(lastDelete), kLastAdmin);
}

// Follows one account through change, search, history and deletion, so each step relies on what
// the one before it stored.
TEST_F(AdminEndpoints, AnswersCarryTheDocumentedShapes) {
  model::Customer boss = add("boss", "admin");
  model::Customer target = add("shape", "user");
  std::string t = kAdmin + "/account?id=" + std::to_string(target.ID);
  // Read from the document rather than written out here, so a field added to only one side makes
  // the comparison fail.
  std::vector<std::string> accountKeys = keysOf(schemaOf("Account").at("properties").as_object());

  auto changed =
      call(Req("PATCH", t).json(R"({"role":"editor","is_active":false})"), tokenFor(boss));
  ASSERT_EQ(changed.status, 200) << changed.body;
  json::object account = test::JsonBody(changed).as_object();
  EXPECT_EQ(keysOf(account), accountKeys);
  EXPECT_EQ(account.at("role"), "editor");
  EXPECT_EQ(account.at("is_active"), false);
  // bcrypt hashes begin with "$2", so the search finds one under whatever field name it might
  // appear.
  EXPECT_EQ(changed.body.find("$2"), std::string::npos) << "no password hash";

  // Combines the text search with the role and the state that the PATCH has just set; together
  // they must leave this one account.
  auto list = call(Req("GET", kAdmin + "/accounts?q=shape&role=editor&active=false&limit=5"),
                   tokenFor(boss));
  ASSERT_EQ(list.status, 200) << list.body;
  json::object page = test::JsonBody(list).as_object();
  EXPECT_EQ(keysOf(page), keysOf(schemaOf("AccountPage").at("properties").as_object()));
  EXPECT_EQ(page.at("total"), 1);
  EXPECT_EQ(page.at("limit"), 5);
  EXPECT_EQ(page.at("offset"), 0);
  ASSERT_EQ(page.at("items").as_array().size(), 1u);
  EXPECT_EQ(page.at("items").at(0).at("id"), target.ID);
  EXPECT_EQ(page.at("items").at(0).at("totp_enabled"), false);

  auto changes =
      call(Req("GET", kAdmin + "/account/changes?id=" + std::to_string(target.ID)), tokenFor(boss));
  ASSERT_EQ(changes.status, 200) << changes.body;
  json::object history = test::JsonBody(changes).as_object();
  // One request changed two fields, and the history holds a record for each.
  EXPECT_EQ(history.at("total"), 2);
  json::object first = history.at("items").at(0).as_object();
  EXPECT_EQ(keysOf(first), keysOf(schemaOf("AccountChange").at("properties").as_object()));
  // The values are recorded as text, so the JSON booleans of the request come back as the strings
  // "true" and "false".
  EXPECT_EQ(first.at("field"), "is_active");
  EXPECT_EQ(first.at("old_value"), "true");
  EXPECT_EQ(first.at("new_value"), "false");
  EXPECT_EQ(first.at("actor_id"), boss.ID);
  EXPECT_EQ(first.at("actor_email"), "boss@example.com");

  auto deleted = call(Req("DELETE", t), tokenFor(boss));
  ASSERT_EQ(deleted.status, 200) << deleted.body;
  json::object gone = test::JsonBody(deleted).as_object();
  // Deletion answers with the account in its usual shape, now with deleted_at filled in, though
  // the same id gives 404 right afterwards.
  EXPECT_EQ(keysOf(gone), accountKeys);
  EXPECT_TRUE(gone.at("deleted_at").is_string());
  EXPECT_EQ(call(Req("GET", t), tokenFor(boss)).status, 404);
}

// The middleware reads the account and the token's session on every request: a role change
// or a deactivation ends the account's sessions, and the access token in hand with them, at
// once; the refresh token is gone as well.
TEST_F(AdminEndpoints, ChangesBiteOnTheNextRequest) {
  model::Customer boss = add("boss", "admin");
  model::Customer ed = add("ed", "editor");
  // Shared by the two lambdas: signIn overwrites both tokens and probe sends whatever access token
  // is current, so a probe without a new sign-in tests the old one.
  std::string access, refresh;
  // Signs in through the real endpoint with the password that add() hashed, so the session is one
  // the server opened itself. The assertion inside ends only the lambda, not the test.
  auto signIn = [&] {
    auto login = call(
        Req("POST", "/api/v1/public/auth/login")
            .json(R"({"email":"ed@example.com","password":")" + std::string(kPassword) + R"("})"),
        "");
    ASSERT_EQ(login.status, 200) << login.body;
    auto cookies = test::CookiesOf(login);
    access = cookies["access_token"].value;
    refresh = cookies["refresh_token"].value;
  };
  // Asks for a product text without an id: 400 means the guard let the request through to the id
  // check, while 401 and 403 come from before it. The token travels as a cookie here, not in the
  // Authorization header.
  auto probe = [&] {
    return test::CallRouter(server_->App(), customErrorHandler,
                            Req("GET", kProducts + "/get-product-description")
                                .header("Accept-Language", "en")
                                .cookie("access_token", access));
  };
  signIn();
  EXPECT_EQ(probe().status, 400) << "an editor passes the guard";

  std::string t = kAdmin + "/account?id=" + std::to_string(ed.ID);
  ASSERT_EQ(call(Req("PATCH", t).json(R"({"role":"user"})"), tokenFor(boss)).status, 200);
  auto demoted = probe();
  // 401 and not 403: the demotion ended the session, so the old token fails before the new role
  // comes into play.
  EXPECT_EQ(demoted.status, 401);
  EXPECT_EQ(errorOf(demoted), "invalid or expired token");
  auto refreshed =
      test::CallRouter(server_->App(), customErrorHandler,
                       Req("POST", "/api/v1/public/auth/refresh").cookie("refresh_token", refresh));
  EXPECT_EQ(refreshed.status, 401) << "the refresh token went with the role: " << refreshed.body;
  // A demoted account may still sign in. With a valid session again, the answer is now the 403 of
  // the role check.
  signIn();
  auto asUser = probe();
  EXPECT_EQ(asUser.status, 403);
  EXPECT_EQ(errorOf(asUser), kEditorRequired);

  ASSERT_EQ(
      call(Req("PATCH", t).json(R"({"role":"editor","is_active":false})"), tokenFor(boss)).status,
      200);
  auto deactivated = probe();
  // The session has ended here as well, as the probe after reactivation shows, but the inactive
  // account is reported ahead of the dead session.
  EXPECT_EQ(deactivated.status, 403);
  EXPECT_EQ(errorOf(deactivated), kInactive);

  ASSERT_EQ(call(Req("PATCH", t).json(R"({"is_active":true})"), tokenFor(boss)).status, 200);
  EXPECT_EQ(probe().status, 401) << "the deactivation ended the session";
  // The role went back to editor in the same PATCH that deactivated the account, so a new sign-in
  // is enough to pass the guard again.
  signIn();
  EXPECT_EQ(probe().status, 400);
  ASSERT_EQ(call(Req("DELETE", t), tokenFor(boss)).status, 200);
  auto deleted = probe();
  EXPECT_EQ(deleted.status, 401);
  // The missing account is reported rather than the invalid token, so the account is looked up
  // before the session is judged.
  EXPECT_EQ(errorOf(deleted), "user not found");
}

}  // namespace
}  // namespace qel::api
