// What a hostile page in the user's browser meets, over the real route table on the demo data:
// writes it starts are refused before they run, and the person can see and end every session,
// each ending taking its access tokens with it on the very next request.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <memory>
#include <string>

#include "api/cross_site_guard.hpp"
#include "api/security_headers.hpp"
#include "api/server.hpp"
#include "auth/accounts_store.hpp"
#include "auth/auth_service.hpp"
#include "auth/crypto.hpp"
#include "auth/password_hash.hpp"
#include "core/log.hpp"
#include "support/endpoint_services.hpp"
#include "support/http_call.hpp"
#include "support/set_cookie.hpp"
#include "support/test_db.hpp"

namespace qel::api {
namespace {

namespace json = boost::json;
using test::Req;

// Signs the access tokens of the server under test; it reaches the configuration in SetUp.
constexpr std::string_view kSecret = "browser-guard-secret";
// Every account made by add() has this password, and signIn() splices it into a JSON body
// unescaped, so it must stay free of quotes and backslashes.
constexpr std::string_view kPassword = "Password123";
const std::string kAuth = "/api/v1/public/auth";
const std::string kSessions = "/api/v1/restricted/auth/sessions";
// Saves to product 1, shop 1, language 2, the same row storedName() reads. The two must change
// together, or the check that a write took place looks at the wrong row.
const std::string kSave =
    "/api/v1/restricted/product-description/save-product-description?productID=1&"
    "productShopID=1&productLangID=2";
// A GET that the guard has to treat as a write, unlike the GET of /me.
const std::string kTranslate =
    "/api/v1/restricted/product-description/translate-product-description?productID=1&"
    "productShopID=1&productFromLangID=1&productToLangID=2";
// Compared word for word. It tells the guard's own 403 apart from a refusal given by the route
// itself.
constexpr const char* kCrossSite =
    "A request sent from another site was refused. Do this in the back office itself.";
// The string names Safari as well as Chrome, and the session list must still report Chrome.
constexpr const char* kChromeLinux =
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 "
    "Safari/537.36";
constexpr const char* kFirefoxWindows =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:121.0) Gecko/20100101 Firefox/121.0";

// An answer without an "error" member gives a marker holding its body instead of throwing, so a
// served request simply compares unequal to the guard's text and a failure prints what came back.
std::string errorOf(const http::Response& res) {
  json::value v = test::JsonBody(res);
  if (!v.is_object() || !v.as_object().contains("error")) return "<no error: " + res.body + ">";
  return std::string(v.at("error").as_string());
}

// The two tokens as they stood at sign-in. Nothing updates them later, so after a refresh this
// still holds the old pair.
struct Session {
  std::string access, refresh;
};

// Builds the real server in-process on the seeded database and sends requests straight to its
// router. Tests create accounts with add(), open sessions with signIn(), then use probe() and
// refresh() to ask whether the access and refresh tokens of a session are still accepted.
class BrowserGuard : public testing::SeededDbTest {
 protected:
  void SetUp() override {
    testing::SeededDbTest::SetUp();
    // A skip or fatal failure in the base SetUp returns from that function alone, so without this
    // check the lines below would go on to use a database that may not be there.
    if (IsSkipped() || HasFatalFailure()) return;
    // Tests reuse the same addresses ("ada" appears in three) and count sessions exactly, so
    // accounts and tokens left by an earlier test have to go first.
    ASSERT_TRUE(db().exec(
        "DELETE FROM qel_refresh_tokens; DELETE FROM qel_customers WHERE email LIKE '%@example.com'"));
    cfg_.App.BaseURL = "http://bo.example:5173";
    cfg_.Auth.JWTSecret = std::string(kSecret);
    // Both lifetimes have to outlast a test, so that a 401 from probe() or refresh() means an
    // ended session and not an expired token.
    cfg_.Auth.JWTExpiration = 900;
    cfg_.Auth.RefreshExpiration = 86400;
    // The order matters here: the configuration is filled in before the services are built from
    // it, and the server is built from the services.
    env_ = std::make_unique<test::EndpointServices>(cfg_, db().pool());
    ASSERT_TRUE(env_->langs().LoadTranslations());
    // Silences the log while the server sets itself up.
    log::SetSink([](std::string_view) {});
    server_ = Server::New(env_->services());
    ASSERT_TRUE(server_->Setup());
    log::ResetSink();
  }
  void TearDown() override {
    // Repeated from SetUp because a failed ASSERT on Setup() returns before the sink is restored,
    // and TearDown still runs then; without it the tests that follow would log nothing.
    log::ResetSink();
    testing::SeededDbTest::TearDown();
  }

  // Writes the account straight to the store, already active and verified, so it can sign in
  // without going through registration. The tag becomes the local part of the address, and the
  // same tag must be given to signIn(). The returned record carries the ID that the password reset
  // test needs.
  model::Customer add(const std::string& tag, const std::string& role) {
    model::Customer c;
    c.Email = tag + "@example.com";
    c.Password = *auth::HashPassword(kPassword, 4);
    c.FirstName = tag;
    c.Role = role;
    c.IsActive = true;
    c.EmailVerified = true;
    c.Lang = "en";
    EXPECT_TRUE(RunSync(auth::AccountsStore(db().pool()).Insert(c, SystemNow())));
    return c;
  }

  // Takes the request by value and adds the language header to its own copy. The tests compare
  // messages in English, so requests should go through here and not to the router directly.
  http::Response call(Req r) {
    r.header("Accept-Language", "en");
    return test::CallRouter(server_->App(), customErrorHandler, r);
  }

  // The user agent and address given here come back later as the browser, system and
  // client_address of the listed session. A failed sign-in is reported with EXPECT, since ASSERT
  // cannot be used in a function that returns a value.
  Session signIn(const std::string& tag, const std::string& userAgent = kChromeLinux,
                 const std::string& ip = "192.0.2.10") {
    auto res = call(Req("POST", kAuth + "/login")
                        .header("User-Agent", userAgent)
                        .ip(ip)
                        .json(R"({"email":")" + tag + R"(@example.com","password":")" +
                              std::string(kPassword) + R"("})"));
    EXPECT_EQ(res.status, 200) << res.body;
    auto cookies = test::CookiesOf(res);
    return {cookies["access_token"].value, cookies["refresh_token"].value};
  }

  // Sends the access token alone, without cookies, so the answer depends on that token: 200 while
  // it is accepted, 401 once its session has been ended.
  int probe(const Session& s) {
    return call(Req("GET", kAuth + "/me").header("Authorization", "Bearer " + s.access)).status;
  }
  // Sends the refresh cookie alone and drops the new tokens of the answer. A second successful
  // call on the same Session should therefore not be expected.
  int refresh(const Session& s) {
    return call(Req("POST", kAuth + "/refresh").cookie("refresh_token", s.refresh)).status;
  }
  // The list is seen from the session passed in, which decides the entry marked "current". The
  // array is returned by value because the parsed body is a temporary.
  json::array sessionsOf(const Session& s) {
    auto res = call(Req("GET", kSessions).header("Authorization", "Bearer " + s.access));
    EXPECT_EQ(res.status, 200) << res.body;
    return test::JsonBody(res).at("items").as_array();
  }

  std::string storedName() {
    auto row = db().pool().queryOne(
        "SELECT name FROM ps_product_lang WHERE id_product = 1 AND id_shop = 1 AND id_lang = 2");
    return row ? row->str(0) : "<no row>";
  }

  // Members are destroyed in reverse order, so the server goes before the services it was built
  // from, and those before the configuration. Keep this order when adding members.
  config::Config cfg_;
  std::unique_ptr<test::EndpointServices> env_;
  std::unique_ptr<Server> server_;
};

// Each case is a browser's request as a page would send it; "served" means it reached its
// route (whatever that route answered), "refused" the 403 before it.
TEST_F(BrowserGuard, WritesFromOtherSitesAreRefusedBeforeTheyRun) {
  add("ed", "editor");
  Session ed = signIn("ed");
  const std::string before = storedName();
  // An empty fetchSite or origin means the header is left out, not sent empty.
  struct Case {
    std::string name, method, target, fetchSite, origin;
    bool refused;
  };
  const Case cases[] = {
      {"no browser headers (curl)", "POST", kSave, "", "", false},
      {"same origin", "POST", kSave, "same-origin", "http://bo.example:5173", false},
      {"typed by the user", "POST", kSave, "none", "", false},
      {"cross-site form", "POST", kSave, "cross-site", "https://evil.example", true},
      {"cross-site, case of the value", "POST", kSave, "Cross-Site", "https://evil.example", true},
      {"cross-site without Origin", "POST", kSave, "cross-site", "", true},
      {"same site, the application's origin", "POST", kSave, "same-site", "http://bo.example:5173",
       false},
      {"same site, the request's own host", "POST", kSave, "same-site", "http://api.example:3000",
       false},
      {"same site, another port", "POST", kSave, "same-site", "http://bo.example:8080", true},
      {"same site, a sibling subdomain", "POST", kSave, "same-site", "http://evil.bo.example", true},
      {"same site without Origin", "POST", kSave, "same-site", "", true},
      {"same site, Origin null", "POST", kSave, "same-site", "null", true},
      {"cross-site sign-out", "POST", kAuth + "/logout", "cross-site", "https://evil.example", true},
      {"cross-site session end", "DELETE", kSessions + "?others=true", "cross-site",
       "https://evil.example", true},
      {"cross-site translation GET", "GET", kTranslate, "cross-site", "", true},
      {"same-site translation navigation", "GET", kTranslate, "same-site", "", true},
      {"cross-site read stays a read", "GET", kAuth + "/me", "cross-site", "", false},
  };
  for (const Case& c : cases) {
    Req r(c.method, c.target);
    r.header("Authorization", "Bearer " + ed.access).header("Host", "api.example:3000");
    if (!c.fetchSite.empty()) r.header("Sec-Fetch-Site", c.fetchSite);
    if (!c.origin.empty()) r.header("Origin", c.origin);
    // The name carries the row's own name, so the stored value shows which form was written last.
    // A form body is used because a page can post one to another site without a preflight request.
    if (c.method == "POST") r.form({{"name", "Written by " + c.name}});
    auto res = call(r);
    // A refusal must have the status, the guard's text and no cookies. For a served row the text
    // alone is checked, as the route may answer with an error of its own, even a 403.
    if (c.refused) {
      EXPECT_EQ(res.status, 403) << c.name << ": " << res.body;
      EXPECT_EQ(errorOf(res), kCrossSite) << c.name;
      EXPECT_TRUE(test::Headers(res, "Set-Cookie").empty()) << c.name;
    } else {
      EXPECT_NE(errorOf(res), kCrossSite) << c.name;
    }
  }
  // Nothing a refused request carried was written; the served forms were.
  EXPECT_NE(storedName(), before);
  EXPECT_EQ(storedName().find("Written by cross"), std::string::npos) << storedName();
  EXPECT_EQ(storedName().find("Written by same site, another"), std::string::npos);
  EXPECT_EQ(probe(ed), 200) << "the refused sign-out and session end did nothing";
}

// A page of another site cannot sign the victim's browser in to the attacker's account.
TEST_F(BrowserGuard, SignInPlantedByAnotherSiteIsRefused) {
  add("mallory", "user");
  // The credentials are right, and the same form sent from the application's origin gets 200
  // below, so this 403 comes from the guard and not from a failed sign-in.
  auto planted = call(Req("POST", kAuth + "/login")
                          .header("Sec-Fetch-Site", "cross-site")
                          .header("Origin", "https://evil.example")
                          .form({{"email", "mallory@example.com"}, {"password", std::string(kPassword)}}));
  EXPECT_EQ(planted.status, 403) << planted.body;
  EXPECT_TRUE(test::Headers(planted, "Set-Cookie").empty());
  // The application's own form still signs in, as a form.
  auto own = call(Req("POST", kAuth + "/login")
                      .header("Sec-Fetch-Site", "same-origin")
                      .header("Origin", "http://bo.example:5173")
                      .form({{"email", "mallory@example.com"}, {"password", std::string(kPassword)}}));
  EXPECT_EQ(own.status, 200) << own.body;
}

// The entry page, the front-end's files and every other answer carry the application's policy;
// the Swagger page has its own, which names its one inline script by digest.
TEST_F(BrowserGuard, PagesCarryTheirContentSecurityPolicy) {
  // The status is left unchecked on purpose of coverage: a missing asset has to carry the policy
  // just as a page or a JSON answer does.
  for (std::string target : {"/", "/pl/products/1", "/assets/missing-1a2b.js", "/health",
                             "/api/v1/langs", "/openapi.json", "/favicon.ico"}) {
    auto res = call(Req("GET", target));
    EXPECT_EQ(test::Header(res, "Content-Security-Policy"), kContentSecurityPolicy) << target;
  }
  // The semicolon after 'self' in the script and style entries matters: it fails the test if
  // another source is appended to those directives. The entries without one match a prefix only.
  for (std::string_view part : {"default-src 'self'", "script-src 'self';", "style-src 'self';",
                                "img-src 'self' data: https:", "frame-ancestors 'none'",
                                "base-uri 'none'", "form-action 'self'"}) {
    EXPECT_NE(kContentSecurityPolicy.find(part), std::string_view::npos) << part;
  }
  // Only style attributes are let through inline; scripts and style elements never are.
  EXPECT_EQ(kContentSecurityPolicy.find("unsafe"),
            kContentSecurityPolicy.find("style-src-attr 'unsafe-inline'") + 16);
  // Searching from one past the first hit proves that "unsafe" occurs no second time. The 16 above
  // is the length of "style-src-attr '", so the first hit must be the one inside that directive.
  // If both searches found nothing, npos + 16 would wrap to 15 and the comparison would still
  // fail.
  EXPECT_EQ(kContentSecurityPolicy.find("unsafe", kContentSecurityPolicy.find("unsafe") + 1),
            std::string_view::npos);

  auto swagger = call(Req("GET", "/swagger/index.html"));
  std::string policy = test::Header(swagger, "Content-Security-Policy");
  // Cuts out the script-src directive, from its name up to the next semicolon. If the policy has
  // none, substr throws and the test fails here.
  std::string scripts = policy.substr(policy.find("script-src"));
  scripts = scripts.substr(0, scripts.find(';'));
  // Matches the bare tag, so script elements with attributes are passed over; 8 is the length of
  // "<script>". The digest covers the exact text between the tags, whitespace included, as a
  // browser computes it.
  size_t open = swagger.body.rfind("<script>") + 8;
  std::string inlineScript = swagger.body.substr(open, swagger.body.find("</script>", open) - open);
  // Equality on the whole directive means that one more permitted source fails the test, not just
  // a wrong digest.
  EXPECT_EQ(scripts, "script-src https://unpkg.com/swagger-ui-dist@5.11.0/ 'sha256-" +
                         auth::Sha256Base64(inlineScript) + "'");
  EXPECT_NE(policy.find("frame-ancestors 'none'"), std::string::npos);
  EXPECT_NE(policy.find("connect-src 'self'"), std::string::npos);
  // The expected digest above comes from this same helper, so the helper is pinned here to a fixed
  // value.
  EXPECT_EQ(auth::Sha256Base64(""), "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=");
}

// Calls the rule directly, without a server or database, so the comparison of origins can be tried
// with hosts and schemes the fixture does not use.
TEST(CrossSiteRule, OriginsCompareAsBrowsersWriteThem) {
  const std::optional<std::string> app = "https://bo.example";
  struct Case {
    std::string origin, host;
    bool refused;
  };
  const Case cases[] = {
      {"https://bo.example", "internal:3000", false},
      {"https://BO.example", "internal:3000", false},
      {"https://bo.example:443", "internal:3000", false},
      {"http://bo.example", "internal:3000", true},  // another scheme is another origin
      {"https://bo.example.evil", "internal:3000", true},
      {"https://user@bo.example", "internal:3000", true},
      {"http://internal:3000", "internal:3000", false},
      {"http://internal:80", "internal", false},
      {"http://[::1]:3000", "[::1]:3000", false},
      {"http://[::1]:3001", "[::1]:3000", true},
      {"http://internal:3000", "", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsCrossSiteWrite("PUT", "/x", "same-site", c.origin, c.host, app), c.refused)
        << c.origin << " on " << c.host;
  }
  // OPTIONS and HEAD count as reads. An unknown method such as FOO counts as a write, so a method
  // is refused unless the rule knows it to be a read.
  EXPECT_FALSE(IsCrossSiteWrite("OPTIONS", "/x", "cross-site", "", "", app));
  EXPECT_FALSE(IsCrossSiteWrite("HEAD", "/x", "cross-site", "", "", app));
  EXPECT_TRUE(IsCrossSiteWrite("FOO", "/x", "cross-site", "", "", app));
  // Without a configured application origin, the request's own host is the one thing left to
  // match, and "h" does not.
  EXPECT_TRUE(IsCrossSiteWrite("PUT", "/x", "same-site", "https://bo.example", "h", std::nullopt));
}

TEST_F(BrowserGuard, ThePersonSeesAndEndsTheirSessions) {
  add("ada", "user");
  add("eve", "user");
  // The three addresses must differ, because they serve as the keys of byAddress below.
  Session laptop = signIn("ada", kChromeLinux, "192.0.2.10");
  Session office = signIn("ada", kFirefoxWindows, "198.51.100.7");
  Session third = signIn("ada", "curl/8.0", "203.0.113.9");
  Session eve = signIn("eve");

  json::array listed = sessionsOf(laptop);
  ASSERT_EQ(listed.size(), 3u) << json::serialize(listed);
  // Keyed by address so that the test does not depend on the order of the list. The entries are
  // copies, which keeps their ids at hand after the sessions themselves have ended.
  std::map<std::string, json::object> byAddress;
  for (const json::value& v : listed) {
    byAddress[std::string(v.at("client_address").as_string())] = v.as_object();
  }
  const json::object& mine = byAddress.at("192.0.2.10");
  EXPECT_EQ(mine.at("browser"), "Chrome");
  EXPECT_EQ(mine.at("system"), "Linux");
  // "current" is relative to the token that asked for the list, here the laptop's.
  EXPECT_EQ(mine.at("current"), true);
  EXPECT_TRUE(mine.at("created_at").is_string());
  EXPECT_TRUE(mine.at("last_used_at").is_string());
  const json::object& other = byAddress.at("198.51.100.7");
  EXPECT_EQ(other.at("browser"), "Firefox");
  EXPECT_EQ(other.at("system"), "Windows");
  EXPECT_EQ(other.at("current"), false);
  // Pins the full set of fields and their order, so a field added to the answer has to be added
  // here too.
  std::vector<std::string> keys;
  for (const auto& m : mine) keys.emplace_back(m.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "created_at", "last_used_at", "browser",
                                            "system", "client_address", "current"}));

  // A refresh keeps the session's id: the list does not grow, and the new token still passes.
  ASSERT_EQ(refresh(office), 200);
  EXPECT_EQ(sessionsOf(laptop).size(), 3u);

  // Sends no Sec-Fetch-Site header, so the guard lets these requests through and the statuses
  // below are the route's own.
  auto with = [&](const Session& s, const std::string& method, const std::string& target) {
    return call(Req(method, target).header("Authorization", "Bearer " + s.access));
  };
  // Another account's session is not ours to end, and looks like no session at all.
  std::uint64_t eveID = sessionsOf(eve).at(0).at("id").to_number<std::uint64_t>();
  auto foreign = with(laptop, "DELETE", kSessions + "?id=" + std::to_string(eveID));
  EXPECT_EQ(foreign.status, 404);
  EXPECT_EQ(errorOf(foreign), "This session was not found. It may have ended already.");
  EXPECT_EQ(probe(eve), 200);
  // The route takes either a numeric id or others=true. Neither, both, or another value for
  // "others" is a 400, and the checks further down show that the sessions outlived these calls.
  for (std::string bad : {"", "?id=x", "?others=false", "?others=yes", "?id=1&others=true"}) {
    EXPECT_EQ(with(laptop, "DELETE", kSessions + bad).status, 400) << bad;
  }

  // Ending one session ends its access token at once, not at its exp, and its refresh token.
  std::uint64_t thirdID = byAddress.at("203.0.113.9").at("id").to_number<std::uint64_t>();
  // Shows the token working just before, so the 401 after the DELETE is the effect of that call.
  EXPECT_EQ(probe(third), 200);
  auto ended = with(laptop, "DELETE", kSessions + "?id=" + std::to_string(thirdID));
  EXPECT_EQ(ended.status, 200) << ended.body;
  EXPECT_EQ(test::JsonBody(ended).at("message"), "The session has been ended.");
  EXPECT_TRUE(test::Headers(ended, "Set-Cookie").empty()) << "not the current session";
  EXPECT_EQ(probe(third), 401);
  EXPECT_EQ(refresh(third), 401);

  // "Every other session": the office goes, this one stays.
  auto others = with(laptop, "DELETE", kSessions + "?others=true");
  EXPECT_EQ(others.status, 200) << others.body;
  // The office was refreshed above but still holds the access token of its first sign-in, so this
  // shows that ending a session also reaches tokens issued before a refresh.
  EXPECT_EQ(probe(office), 401);
  EXPECT_EQ(probe(laptop), 200);
  EXPECT_EQ(sessionsOf(laptop).size(), 1u);
  EXPECT_EQ(probe(eve), 200) << "other accounts are untouched";

  // Ending the current one is a sign-out: its cookies are cleared too.
  std::uint64_t laptopID = mine.at("id").to_number<std::uint64_t>();
  // The laptop ends itself with its own token, so this has to come last: that token is refused
  // afterwards.
  auto self = with(laptop, "DELETE", kSessions + "?id=" + std::to_string(laptopID));
  EXPECT_EQ(self.status, 200);
  EXPECT_EQ(test::CookiesOf(self)["access_token"].value, "");
  EXPECT_EQ(probe(laptop), 401);
}

// A plain sign-out keeps its documented behaviour: the refresh token is used up, the access
// token in hand lives to its exp; the session leaves the list.
TEST_F(BrowserGuard, APlainSignOutLeavesItsAccessTokenToItsExpiry) {
  add("ada", "user");
  Session kept = signIn("ada");
  Session out = signIn("ada", kFirefoxWindows);
  // The session to sign out is found by its refresh cookie alone; no access token is sent.
  auto res = call(Req("POST", kAuth + "/logout").cookie("refresh_token", out.refresh));
  ASSERT_EQ(res.status, 200) << res.body;
  EXPECT_EQ(probe(out), 200);
  EXPECT_EQ(refresh(out), 401);
  json::array listed = sessionsOf(kept);
  ASSERT_EQ(listed.size(), 1u) << json::serialize(listed);
  EXPECT_EQ(listed.at(0).at("current"), true);
  // Ending every other session still ends the signed-out one's access token at once.
  auto others = call(Req("DELETE", kSessions + "?others=true")
                         .header("Authorization", "Bearer " + kept.access));
  EXPECT_EQ(others.status, 200);
  // The signed-out session is no longer listed, yet the DELETE still reaches its access token,
  // which answered 200 a few lines above.
  EXPECT_EQ(probe(out), 401);
}

// A reset (the one way to change a forgotten password) ends every session at once.
TEST_F(BrowserGuard, APasswordResetEndsEverySessionAtOnce) {
  model::Customer ada = add("ada", "user");
  Session one = signIn("ada");
  Session two = signIn("ada", kFirefoxWindows);
  ASSERT_EQ(probe(one), 200);
  const std::string raw = "reset-token-of-the-test";
  // Plants the reset token directly in the account, so no reset has to be requested first. The
  // column holds the hash while the request below sends the raw value. The expiry is set by the
  // database's clock, an hour ahead.
  ASSERT_TRUE(db().pool().exec(
      "UPDATE qel_customers SET password_reset_token = ?, password_reset_expires = "
      "NOW(3) + INTERVAL 1 HOUR WHERE id = ?",
      {auth::AuthService::hashToken(raw), ada.ID}));
  auto reset = call(Req("POST", kAuth + "/reset-password")
                        .json(R"({"token":")" + raw + R"(","password":"NewPassword123"})"));
  ASSERT_EQ(reset.status, 200) << reset.body;
  EXPECT_EQ(probe(one), 401);
  EXPECT_EQ(probe(two), 401);
  EXPECT_EQ(refresh(two), 401);
}

}  // namespace
}  // namespace qel::api
