// The session endpoints, the authentication middleware and the auth cookies, in process over
// the real route registration and the test MariaDB.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <boost/json.hpp>
#include <chrono>
#include <memory>
#include <thread>

#include "api/request_locals.hpp"
#include "api/routes.hpp"
#include "auth/accounts_store.hpp"
#include "auth/jwt.hpp"
#include "auth/auth_service.hpp"
#include "auth/password_hash.hpp"
#include "auth/refresh_tokens.hpp"
#include "model/customer_row.hpp"
#include "support/endpoint_services.hpp"
#include "support/http_call.hpp"
#include "support/set_cookie.hpp"
#include "support/tcp_relay.hpp"
#include "support/test_db.hpp"

namespace qel::api {
namespace {

namespace json = boost::json;
using test::CallRouter;
using test::CookiesOf;
using test::ParseHttpDate;
using test::Req;
using test::SetCookie;

// addCustomer() hashes this password and signIn() posts it. Several tests spell the same text out
// in literal JSON, form and multipart bodies, so a change here must be made there too.
constexpr std::string_view kPassword = "Password123";
// tokenFor() signs with this secret and build() uses it as its default. The two must agree, or
// hand-made tokens would fail the signature check before the case under test is reached.
constexpr std::string_view kSecret = "http-test-secret";
constexpr std::string_view kAuth = "/api/v1/public/auth";

// A body without an "error" member yields a marker text that matches no expected error, so the
// comparison in the test fails and shows it. An "error" that is not a string makes as_string()
// throw.
std::string errorOf(const http::Response& res) {
  json::value body = test::JsonBody(res);
  if (!body.is_object() || !body.as_object().contains("error")) return "<no error member>";
  return std::string(body.at("error").as_string());
}

// Every test starts with empty account and session tables and a router built for development mode.
// A test may call build() again to change the mode, secret or pool. Accounts and sessions added
// before that survive, because they live in the database and not in the services.
class AuthSessionTest : public testing::DbTest {
 protected:
  void SetUp() override {
    testing::DbTest::SetUp();
    // A skip or fatal failure in the base SetUp() returns only from that function, so it has to be
    // checked here before the database is touched.
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(db().exec("DELETE FROM qel_refresh_tokens; DELETE FROM qel_customers;"));
    build("development");
  }

  // The auth routes as the server registers them, a guarded restricted route that echoes the
  // locals, and a catch-all standing in for the front-end.
  void build(std::string environment, std::string secret = std::string(kSecret),
             db::Pool* pool = nullptr) {
    cfg_ = std::make_unique<config::Config>();
    cfg_->App.Environment = std::move(environment);
    cfg_->Auth.JWTSecret = std::move(secret);
    // Both lifetimes are in seconds: 15 minutes for the access token and one day for the refresh
    // token. The login test expects these same numbers in expires_in and in the cookies' Expires.
    cfg_->Auth.JWTExpiration = 900;
    cfg_->Auth.RefreshExpiration = 86400;
    // A null pool means the fixture's own. A pool passed in serves only the endpoints;
    // addCustomer(), setColumn() and addSession() go on using db() directly.
    env_ = std::make_unique<test::EndpointServices>(*cfg_, pool ? *pool : db().pool());
    router_ = std::make_unique<http::Router>();
    http::Group api = router_->group("/api/v1");
    http::Group restricted = api.group("/restricted");
    restricted.use(NewAuthMiddleware(env_->services()));
    restricted.get("/probe", [](http::Context& c) -> Result<void> {
      json::object o;
      // Missing locals come out as 0 and null instead of being dereferenced, so the probe can
      // answer whatever the middleware left behind.
      o["user_id"] = Locals(c).userID.value_or(0);
      o["user"] = Locals(c).user ? model::ToJson(*Locals(c).user) : json::value();
      c.json(200, o);
      return {};
    });
    http::Group auth = api.group("/public/auth");
    AuthHandlerRoutes(auth, env_->services());
    // The fixed body "front-end" lets a test tell that a request got past the auth routes and was
    // answered here.
    router_->get("/*", [](http::Context& c) -> Result<void> {
      c.send("front-end", "text/html");
      return {};
    });
  }

  // Goes to the router of the latest build(). No cookies are carried from one call to the next: a
  // request sends just what its Req was given.
  http::Response call(const Req& r) { return CallRouter(*router_, r); }

  // Callers rely on the ID that Insert fills in. The returned struct is not updated by later
  // setColumn() calls, so it can differ from the stored row.
  model::Customer addCustomer(std::string email, bool active = true, bool verified = true) {
    model::Customer c;
    c.Email = std::move(email);
    c.Password = *auth::HashPassword(kPassword, 4);
    c.FirstName = "Ada";
    c.LastName = "Lovelace";
    c.IsActive = true;
    c.EmailVerified = verified;
    c.Lang = "pl";
    EXPECT_TRUE(RunSync(auth::AccountsStore(db().pool()).Insert(c, SystemNow())));
    // The row goes in active and is switched off afterwards, since the UPDATE needs the ID from
    // Insert. The returned struct still says IsActive.
    if (!active) setColumn(c.ID, "is_active = 0");
    return c;
  }
  // The assignment is pasted into the SQL as it stands, so one call can set several columns, as in
  // "first_name = 'Augusta', role = 'admin'". The text must bring its own quotes. A failed ASSERT
  // leaves only this helper, and the test runs on.
  void setColumn(std::uint64_t id, const std::string& assignment) {
    ASSERT_TRUE(db().exec("UPDATE qel_customers SET " + assignment + " WHERE id = " +
                          std::to_string(id)));
  }

  // Signs in over HTTP; the access token and the refresh cookie.
  std::pair<std::string, std::string> signIn(const std::string& email) {
    auto res = call(Req("POST", std::string(kAuth) + "/login")
                        .json(json::serialize(json::object{{"email", email},
                                                           {"password", kPassword}})));
    // A refused sign-in is recorded but does not stop the test; the lookups below then give empty
    // strings for the missing cookies.
    EXPECT_EQ(res.status, 200) << res.body;
    auto cookies = CookiesOf(res);
    return {cookies["access_token"].value, cookies["refresh_token"].value};
  }

  // A token of a live session of the account (a refresh-token row), unless `sessionID` is given.
  std::string tokenFor(std::uint64_t userID, std::int64_t expOffset,
                       std::optional<std::uint64_t> sessionID = std::nullopt) {
    auth::JWTClaims claims;
    claims.UserID = userID;
    // The optional keeps "not given" apart from 0: tokenFor(id, 600) stores a new session row and
    // names it, while tokenFor(id, 600, 0) signs session 0 and stores nothing.
    claims.SessionID = sessionID ? *sessionID : addSession(userID);
    // The offset is in seconds from now. With 600 the token has ten minutes left; with 0 it
    // expires in the very second it is signed, which the middleware must already refuse.
    claims.Registered.ExpiresAt = UnixSeconds(SystemNow()) + expOffset;
    return *auth::SignToken(claims, kSecret);
  }
  // Stores a session row without going through sign-in. Only the row's ID matters to the callers;
  // the counter merely gives each row its own digest, made from "1", "2" and so on. A failed
  // insert is recorded and returns 0.
  std::uint64_t addSession(std::uint64_t userID) {
    auto id = RunSync(auth::InsertRefreshToken(db().pool(), userID,
                                               auth::AuthService::hashToken(std::to_string(++n_)),
                                               SystemNow() + std::chrono::hours(1), SystemNow()));
    EXPECT_TRUE(id);
    return id ? *id : 0;
  }
  // Starts at 0 in each test, since gtest makes a new fixture object each time; SetUp() has
  // emptied the table by then.
  int n_ = 0;

  // Members are destroyed in reverse order: first the router, then the services its routes were
  // registered with, then the config those were built from.
  std::unique_ptr<config::Config> cfg_;
  std::unique_ptr<test::EndpointServices> env_;
  std::unique_ptr<http::Router> router_;
};

// An Authorization header, once present, decides alone: the malformed ones below fail even with a
// good cookie beside them. The token and its session are checked first, then the account, which
// gives 401 when it is not found and 403 when it is inactive.
TEST_F(AuthSessionTest, MiddlewareChecksHeaderThenCookie) {
  model::Customer ada = addCustomer("ada@example.com");
  model::Customer off = addCustomer("off@example.com", /*active=*/false);
  model::Customer fresh = addCustomer("fresh@example.com", true, /*verified=*/false);
  model::Customer gone = addCustomer("gone@example.com");
  // The row stays in the table with a deletion time, and the middleware must answer as if the
  // account had never existed.
  setColumn(gone.ID, "deleted_at = NOW(3)");
  std::string valid = tokenFor(ada.ID, 600);

  struct Case {
    // An empty header or cookie field means that it is not sent. The cookie "=" stands for a
    // Cookie header that names access_token but gives it no value, which counts as having no
    // token.
    std::string name, header, cookie;
    int status;
    std::string error;  // empty: admitted
  };
  // "Bearer" alone is a format error, but "Bearer " has both parts with an empty token and so
  // fails as a token. For the deleted and the unknown account tokenFor() still stores a session
  // row; without it the session check would answer "invalid or expired token" before the account
  // was looked up.
  const Case cases[] = {
      {"nothing", "", "", 401, "authorization token required"},
      {"empty cookie", "", "=", 401, "authorization token required"},
      {"header", "Bearer " + valid, "", 200, ""},
      {"cookie", "", valid, 200, ""},
      {"lower-case scheme", "bearer " + valid, valid, 401, "invalid authorization header format"},
      {"two spaces", "Bearer  " + valid, valid, 401, "invalid authorization header format"},
      {"third word", "Bearer " + valid + " x", valid, 401, "invalid authorization header format"},
      {"scheme only", "Bearer", valid, 401, "invalid authorization header format"},
      {"other scheme", "Token " + valid, valid, 401, "invalid authorization header format"},
      {"tab", "Bearer\t" + valid, valid, 401, "invalid authorization header format"},
      {"empty token", "Bearer ", valid, 401, "invalid or expired token"},
      {"bad header wins over cookie", "Bearer junk", valid, 401, "invalid or expired token"},
      {"expired", "Bearer " + tokenFor(ada.ID, 0), "", 401, "invalid or expired token"},
      {"bad cookie", "", "junk", 401, "invalid or expired token"},
      {"deleted account", "Bearer " + tokenFor(gone.ID, 600), "", 401, "user not found"},
      {"no such account", "Bearer " + tokenFor(ada.ID + 999, 600), "", 401, "user not found"},
      {"inactive account", "Bearer " + tokenFor(off.ID, 600), "", 403, "user account is inactive"},
      {"unverified account", "Bearer " + tokenFor(fresh.ID, 600), "", 200, ""},
      // The token is good only while its session (refresh-token row) of that account exists.
      {"no session claim", "Bearer " + tokenFor(ada.ID, 600, 0), "", 401,
       "invalid or expired token"},
      {"ended session", "Bearer " + tokenFor(ada.ID, 600, 999999), "", 401,
       "invalid or expired token"},
      {"another account's session", "Bearer " + tokenFor(ada.ID, 600, addSession(off.ID)), "",
       401, "invalid or expired token"},
  };
  for (const Case& c : cases) {
    Req r("GET", "/api/v1/restricted/probe");
    if (!c.header.empty()) r.header("Authorization", c.header);
    if (c.cookie == "=") {
      r.header("Cookie", "access_token=");
    } else if (!c.cookie.empty()) {
      r.cookie("access_token", c.cookie);
    }
    auto res = call(r);
    EXPECT_EQ(res.status, c.status) << c.name << ": " << res.body;
    if (c.error.empty()) {
      EXPECT_TRUE(test::JsonBody(res).as_object().contains("user")) << c.name;
    } else {
      // The whole body is compared, so an extra member beside "error" fails too.
      EXPECT_EQ(test::JsonBody(res), json::value(json::object{{"error", c.error}})) << c.name;
    }
  }
}

// The token is issued before the row is changed, so the new name, role and language can only reach
// the locals if the account is read again for the request.
TEST_F(AuthSessionTest, LocalsComeFromTheAccountAsStoredNow) {
  model::Customer ada = addCustomer("ada@example.com");
  auto [access, refresh] = signIn("ada@example.com");
  setColumn(ada.ID, "first_name = 'Augusta', role = 'admin', lang = 'en'");

  auto res = call(Req("GET", "/api/v1/restricted/probe").header("Authorization", "Bearer " + access));
  ASSERT_EQ(res.status, 200) << res.body;
  json::value body = test::JsonBody(res);
  EXPECT_EQ(body.at("user_id").to_number<std::uint64_t>(), ada.ID);
  EXPECT_EQ(body.at("user").at("first_name"), "Augusta");
  EXPECT_EQ(body.at("user").at("role"), "admin");
  EXPECT_EQ(body.at("user").at("lang"), "en");

  auto me = call(Req("GET", std::string(kAuth) + "/me").cookie("access_token", access));
  ASSERT_EQ(me.status, 200) << me.body;
  // Whole documents are compared: an added or lost member fails, while member order and the line
  // breaks in the raw string make no difference.
  EXPECT_EQ(test::JsonBody(me),
            json::parse(R"({"user":{"user_id":)" + std::to_string(ada.ID) +
                        R"(,"email":"ada@example.com","username":"","role":"admin",
                        "first_name":"Augusta","last_name":"Lovelace","lang":"en"},
                        "totp_enrolment_required":false})"));
}

// Without a token an unknown path gets the same 401 as /me. If the check did not cover the whole
// prefix, the catch-all route would answer 200 instead.
TEST_F(AuthSessionTest, UnknownPathsUnderTheAuthPrefixNeedAToken) {
  addCustomer("ada@example.com");
  auto none = call(Req("GET", std::string(kAuth) + "/nothing-here"));
  EXPECT_EQ(none.status, 401);
  EXPECT_EQ(errorOf(none), "authorization token required");
  auto me = call(Req("GET", std::string(kAuth) + "/me"));
  EXPECT_EQ(me.status, 401);
  EXPECT_EQ(errorOf(me), "authorization token required");

  // With a token the request goes on to what would answer it next.
  auto [access, refresh] = signIn("ada@example.com");
  auto passed = call(Req("GET", std::string(kAuth) + "/nothing-here")
                         .header("Authorization", "Bearer " + access));
  EXPECT_EQ(passed.status, 200);
  EXPECT_EQ(passed.body, "front-end");
}

TEST_F(AuthSessionTest, LoginSetsThreeCookiesAndAnswersTheTokenResponse) {
  model::Customer ada = addCustomer("ada@example.com");
  // The two clock readings enclose the moment at which the handler computes the cookies' expiry.
  Time before = SystemNow();
  auto res = call(Req("POST", std::string(kAuth) + "/login")
                      .json(R"({"email":"ada@example.com","password":"Password123"})"));
  Time after = SystemNow();
  ASSERT_EQ(res.status, 200) << res.body;

  json::object body = test::JsonBody(res).as_object();
  std::vector<std::string> keys;
  for (const auto& kv : body) keys.emplace_back(kv.key());
  // The keys are compared as a sequence, which also fixes their order in the answer; a Boost.JSON
  // object keeps the order in which members were parsed.
  EXPECT_EQ(keys, (std::vector<std::string>{"access_token", "token_type", "expires_in", "user"}));
  EXPECT_EQ(body.at("token_type"), "Bearer");
  EXPECT_EQ(body.at("expires_in"), 900);
  EXPECT_EQ(body.at("user").at("username"), "");
  EXPECT_EQ(body.at("user").at("user_id").to_number<std::uint64_t>(), ada.ID);

  auto cookies = CookiesOf(res);
  // This must come before the lookups below, because operator[] adds an entry for a name that is
  // not there.
  ASSERT_EQ(cookies.size(), 3u);
  const SetCookie& access = cookies["access_token"];
  const SetCookie& refresh = cookies["refresh_token"];
  const SetCookie& flag = cookies["is_authenticated"];
  EXPECT_EQ(access.value, std::string(body.at("access_token").as_string()));
  EXPECT_EQ(refresh.value.size(), 64u);
  EXPECT_EQ(res.body.find(refresh.value), std::string::npos);  // never in the body
  EXPECT_EQ(flag.value, "1");

  // Expires holds whole seconds, and the second may turn during the call. With before at
  // 12:00:00.9, after at 12:00:01.1 and a life of 900 s, both 12:15:00 and 12:15:01 are accepted.
  auto expiresWithin = [&](const SetCookie& c, std::chrono::seconds life) {
    std::string e = c.attrs.at("Expires");
    return e == HttpDate(before + life) || e == HttpDate(after + life);
  };
  EXPECT_TRUE(expiresWithin(access, std::chrono::seconds(900))) << access.attrs.at("Expires");
  EXPECT_TRUE(expiresWithin(flag, std::chrono::seconds(900)));
  EXPECT_TRUE(expiresWithin(refresh, std::chrono::seconds(86400)));
  for (const SetCookie* c : {&access, &refresh, &flag}) {
    EXPECT_EQ(c->attrs.at("Path"), "/") << c->name;
    EXPECT_EQ(c->attrs.at("SameSite"), "Lax") << c->name;
    EXPECT_FALSE(c->has("Secure")) << c->name;
    EXPECT_FALSE(c->has("Domain")) << c->name;
    EXPECT_FALSE(c->has("Max-Age")) << c->name;
  }
  // HttpOnly keeps both tokens out of reach of page scripts, while the flag cookie stays readable
  // to them.
  EXPECT_TRUE(access.has("HttpOnly"));
  EXPECT_TRUE(refresh.has("HttpOnly"));
  EXPECT_FALSE(flag.has("HttpOnly"));
}

// The mode is compared exactly: a capital letter or a trailing space already means not production,
// and the cookies go out without Secure.
TEST_F(AuthSessionTest, SecureExactlyInProductionMode) {
  addCustomer("ada@example.com");
  for (auto [env, secure] : {std::pair{"production", true}, std::pair{"Production", false},
                             std::pair{"production ", false}, std::pair{"development", false}}) {
    // Each mode gets new services and a new router; the account added above is still in the
    // database.
    build(env);
    auto login = call(Req("POST", std::string(kAuth) + "/login")
                          .form({{"email", "ada@example.com"}, {"password", "Password123"}}));
    ASSERT_EQ(login.status, 200) << env << login.body;
    // Logout is sent without cookies and still answers with all three, so the clearing cookies are
    // checked for Secure just like the ones set at sign-in.
    auto logout = call(Req("POST", std::string(kAuth) + "/logout"));
    for (const auto* res : {&login, &logout}) {
      auto cookies = CookiesOf(*res);
      ASSERT_EQ(cookies.size(), 3u) << env;
      for (const auto& [name, c] : cookies) EXPECT_EQ(c.has("Secure"), secure) << env << name;
    }
  }
}

TEST_F(AuthSessionTest, LoginBindsBodiesAndReportsErrors) {
  addCustomer("ada@example.com");
  addCustomer("off@example.com", /*active=*/false);
  std::string login = std::string(kAuth) + "/login";
  // The boundary must match the XyZ in the content type given below. Each delimiter line puts "--"
  // before it, the last one also after it, and the format requires CRLF line ends.
  std::string multipart =
      "--XyZ\r\nContent-Disposition: form-data; name=\"email\"\r\n\r\nada@example.com\r\n"
      "--XyZ\r\nContent-Disposition: form-data; name=\"password\"\r\n\r\nPassword123\r\n"
      "--XyZ--\r\n";
  struct Case {
    std::string name;
    Req req;
    int status;
    std::string error;  // empty: signed in
  };
  // A body that cannot be bound and one that lacks a field are both 400 but carry different
  // errors. A wrong password and an unknown address get the same 401. The inactive row also sends
  // a wrong password and still expects err_user_inactive, so the account's state is reported ahead
  // of the credentials.
  const Case cases[] = {
      {"json", Req("POST", login).json(R"({"email":"ada@example.com","password":"Password123"})"),
       200, ""},
      {"form", Req("POST", login).form({{"email", "ada@example.com"}, {"password", "Password123"}}),
       200, ""},
      {"multipart", Req("POST", login).body(multipart, "multipart/form-data; boundary=XyZ"), 200,
       ""},
      {"no content type", Req("POST", login).body(R"({"email":"a","password":"b"})"), 400,
       "error.err_invalid_body"},
      {"text/plain", Req("POST", login).body("email=a", "text/plain"), 400,
       "error.err_invalid_body"},
      {"broken json", Req("POST", login).json(R"({"email":)"), 400, "error.err_invalid_body"},
      {"wrong type", Req("POST", login).json(R"({"email":1,"password":"x"})"), 400,
       "error.err_invalid_body"},
      {"no password", Req("POST", login).json(R"({"email":"ada@example.com"})"), 400,
       "error.err_email_password_required"},
      {"wrong password",
       Req("POST", login).json(R"({"email":"ada@example.com","password":"nope"})"), 401,
       "error.err_invalid_credentials"},
      {"unknown", Req("POST", login).json(R"({"email":"x@example.com","password":"nope"})"), 401,
       "error.err_invalid_credentials"},
      {"inactive", Req("POST", login).json(R"({"email":"off@example.com","password":"nope"})"),
       400, "error.err_user_inactive"},
  };
  for (const Case& c : cases) {
    auto res = call(c.req);
    EXPECT_EQ(res.status, c.status) << c.name << ": " << res.body;
    if (c.error.empty()) {
      EXPECT_EQ(CookiesOf(res).size(), 3u) << c.name;
    } else {
      EXPECT_EQ(errorOf(res), c.error) << c.name;
      EXPECT_TRUE(test::Headers(res, "Set-Cookie").empty()) << c.name;  // cookies untouched
    }
  }
}

// A refresh that fails because the database is away says nothing about the token: 500, the
// cookies stay, and the same token refreshes once the database is back.
TEST_F(AuthSessionTest, ARefreshWhileTheDatabaseIsAwayKeepsTheCookies) {
  addCustomer("ada@example.com");
  // Signing in uses the fixture's direct pool, so a valid refresh token exists before the services
  // are moved behind the relay.
  auto [access, refresh] = signIn("ada@example.com");
  // Stopping the relay cuts off only the pool that connects through it; the fixture's own
  // connection to the database stays up.
  test::TcpRelay relay(static_cast<int>(db().config().Port));
  ASSERT_TRUE(relay.start());
  config::DatabaseConfig behindRelay = db().config();
  behindRelay.Port = relay.port();
  std::unique_ptr<db::Pool> pool = db::Pool::Lazy(behindRelay);
  build("development", std::string(kSecret), pool.get());
  std::string refreshPath = std::string(kAuth) + "/refresh";

  relay.stop();
  auto away = call(Req("POST", refreshPath).cookie("refresh_token", refresh));
  EXPECT_EQ(away.status, 500) << away.body;
  EXPECT_TRUE(CookiesOf(away).empty()) << "cookies were cleared";

  ASSERT_TRUE(relay.start());
  // Starts as the 500 answer so that the loop runs at least once. It tries every 20 ms for up to 5
  // seconds and stops at the first other status, so a 401 would end it and fail the check below.
  http::Response back = away;
  // Calls within the pool's backoff after the failed connect fail at once.
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
       back.status == 500 && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    back = call(Req("POST", refreshPath).cookie("refresh_token", refresh));
  }
  ASSERT_EQ(back.status, 200) << back.body;
  // A new value shows that the token was rotated now, and that the failed attempt had not used it
  // up.
  EXPECT_NE(CookiesOf(back)["refresh_token"].value, refresh);
}

TEST_F(AuthSessionTest, RefreshPrefersTheCookieAndClearsOnFailure) {
  addCustomer("ada@example.com");
  std::string refreshPath = std::string(kAuth) + "/refresh";
  // Two sign-ins give two separate sessions, so rotating the first token leaves the second one
  // usable for the steps below.
  auto [access1, refresh1] = signIn("ada@example.com");
  auto [access2, refresh2] = signIn("ada@example.com");

  // Cookie used, body ignored.
  auto byCookie = call(Req("POST", refreshPath)
                           .cookie("refresh_token", refresh1)
                           .json(R"({"refresh_token":"junk"})"));
  ASSERT_EQ(byCookie.status, 200) << byCookie.body;
  std::string rotated = CookiesOf(byCookie)["refresh_token"].value;
  EXPECT_EQ(rotated.size(), 64u);
  EXPECT_NE(rotated, refresh1);
  EXPECT_EQ(CookiesOf(byCookie).size(), 3u);

  // A bad cookie is not rescued by a good body token.
  auto badCookie = call(Req("POST", refreshPath)
                            .cookie("refresh_token", "junk")
                            .json(json::serialize(json::object{{"refresh_token", refresh2}})));
  EXPECT_EQ(badCookie.status, 401);
  EXPECT_EQ(errorOf(badCookie), "error.err_invalid_token");
  auto cleared = CookiesOf(badCookie);
  // A refused token clears all three cookies. Path has to be the one used at sign-in, because a
  // browser replaces a cookie only when name, domain and path agree; an Expires in the past then
  // removes it.
  ASSERT_EQ(cleared.size(), 3u);
  for (const auto& [name, c] : cleared) {
    EXPECT_EQ(c.value, "") << name;
    EXPECT_EQ(c.attrs.at("Path"), "/") << name;
    EXPECT_EQ(c.attrs.at("SameSite"), "Lax") << name;
    EXPECT_EQ(c.has("HttpOnly"), name != "is_authenticated") << name;
    EXPECT_LT(ParseHttpDate(c.attrs.at("Expires")), SystemNow()) << name;
  }

  // The body token alone, as JSON.
  auto byBody = call(Req("POST", refreshPath)
                         .json(json::serialize(json::object{{"refresh_token", refresh2}})));
  // The same refresh2 was in the body of the refused request above. Its success here shows that
  // the body was not consulted then and the token not used up.
  EXPECT_EQ(byBody.status, 200) << byBody.body;

  // Nothing at all: 400 and the cookies are left alone.
  auto nothing = call(Req("POST", refreshPath));
  EXPECT_EQ(nothing.status, 400);
  EXPECT_EQ(errorOf(nothing), "error.err_refresh_token_required");
  EXPECT_TRUE(test::Headers(nothing, "Set-Cookie").empty());
  // An empty token in the body counts as no token at all: it gets the "required" error and not the
  // "invalid" one.
  auto emptyBody = call(Req("POST", refreshPath).json(R"({"refresh_token":""})"));
  EXPECT_EQ(errorOf(emptyBody), "error.err_refresh_token_required");
}

TEST_F(AuthSessionTest, LogoutRevokesAndAlwaysSucceeds) {
  addCustomer("ada@example.com");
  std::string logoutPath = std::string(kAuth) + "/logout";
  auto bare = call(Req("POST", logoutPath));
  EXPECT_EQ(bare.status, 200);
  EXPECT_EQ(test::JsonBody(bare),
            json::value(json::object{{"message", "auth.auth_logged_out_successfully"}}));
  // Even without a session to end, the answer carries all three cookies.
  EXPECT_EQ(CookiesOf(bare).size(), 3u);

  auto [access, refresh] = signIn("ada@example.com");
  auto out = call(Req("POST", logoutPath).cookie("refresh_token", refresh));
  EXPECT_EQ(out.status, 200);
  // Presents the old token again by hand. The 401 shows that logout ended the session on the
  // server and did not merely clear the cookies.
  auto again = call(Req("POST", std::string(kAuth) + "/refresh").cookie("refresh_token", refresh));
  EXPECT_EQ(again.status, 401);
  EXPECT_EQ(errorOf(again), "error.err_invalid_token");
}

TEST_F(AuthSessionTest, AnEmptySecretIssuesAndAcceptsNoToken) {
  model::Customer ada = addCustomer("ada@example.com");
  // What anyone could sign if an empty key were accepted.
  std::string input = auth::Base64UrlEncode(R"({"alg":"HS256","typ":"JWT"})") + "." +
                      auth::Base64UrlEncode(R"({"user_id":)" + std::to_string(ada.ID) + "}");
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int macLen = 0;
  // The signature covers the encoded header and payload with the dot between them, so both are
  // encoded first. HMAC stores the digest's length in macLen, 32 bytes for SHA-256.
  HMAC(EVP_sha256(), "", 0, reinterpret_cast<const unsigned char*>(input.data()), input.size(),
       mac, &macLen);
  // The length is passed along because the digest is raw bytes and may contain zeros, at which a
  // plain C string would end.
  std::string forged =
      input + "." + auth::Base64UrlEncode(std::string(reinterpret_cast<char*>(mac), macLen));
  build("development", "");

  auto login = call(Req("POST", std::string(kAuth) + "/login")
                        .json(R"({"email":"ada@example.com","password":"Password123"})"));
  // The credentials are right, so the failure comes from issuing the token: the answer is a 500
  // and no cookie is set.
  EXPECT_EQ(login.status, 500);
  EXPECT_EQ(errorOf(login), "error.err_internal_server_error");
  EXPECT_TRUE(test::Headers(login, "Set-Cookie").empty());

  auto me = call(Req("GET", std::string(kAuth) + "/me").header("Authorization", "Bearer " + forged));
  EXPECT_EQ(me.status, 401);
  EXPECT_EQ(errorOf(me), "invalid or expired token");
}

}  // namespace
}  // namespace qel::api
