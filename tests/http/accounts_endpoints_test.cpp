// The account endpoints in process over the real route registration: the test MariaDB, the test
// SMTP server and the Google fake. Without the language middleware every message is its key.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <boost/url/parse.hpp>

#include <chrono>

#include "api/routes.hpp"
#include "auth/accounts_store.hpp"
#include "auth/password_hash.hpp"
#include "model/customer_row.hpp"
#include "support/accounts_env.hpp"
#include "support/endpoint_services.hpp"
#include "support/fake_google.hpp"
#include "support/http_call.hpp"
#include "support/log_capture.hpp"
#include "support/set_cookie.hpp"
#include "support/smtp_server.hpp"
#include "support/test_db.hpp"

namespace qel::api {
namespace {

namespace json = boost::json;
using std::chrono::minutes;
using test::AccountsEnv;
using test::CallRouter;
using test::FakeGoogle;
using test::Req;
using test::SetCookie;

// path() builds request paths from this prefix, while build() mounts the routes under a literal of
// its own. The two must change together, or no request in these tests finds its route.
constexpr std::string_view kAuth = "/api/v1/public/auth";
// Goes into App.BaseURL, so mailed links and the redirect after Google sign-in are expected to
// start with it. It has no trailing slash because the expectations append "/pl" or "/en"
// themselves.
constexpr const char* kBaseURL = "https://bo.qel.test";

std::string path(std::string_view rest) { return std::string(kAuth) + std::string(rest); }

// An answer that is no object, lacks the key or holds a non-string under it gives a placeholder
// instead of an exception. A reply without "error" yields "<no error>", so the EXPECT_EQ fails
// with a readable text and the test goes on to its next check.
std::string member(const http::Response& res, const char* key) {
  json::value v = test::JsonBody(res);
  if (!v.is_object() || !v.as_object().contains(key) || !v.at(key).is_string()) {
    return "<no " + std::string(key) + ">";
  }
  return std::string(v.at(key).as_string());
}

// Serialising through json::object escapes whatever a test puts in: the tab in an address or a NUL
// in a password reaches the endpoint as valid JSON. The confirmation has its own default, so a
// caller that changes only the password gets a mismatch. The default password has to satisfy the
// password rule, since the tests expect 201 with it.
std::string registerBody(const std::string& email, const std::string& password = "Zaq1Xsw2Cde3",
                         const std::string& confirm = "Zaq1Xsw2Cde3") {
  return json::serialize(json::object{{"email", email},
                                      {"password", password},
                                      {"confirm_password", confirm},
                                      {"first_name", "Ala"},
                                      {"last_name", "Kot"},
                                      {"lang", "pl"},
                                      {"error_msg", "ignored"}});
}

// Each test gets its own mail server, configuration, services and router from build(), and sends
// requests straight into the router through call(). Accounts come either from the register
// endpoint or from addLocal(), which writes to the store directly. Tokens that leave the server by
// mail are read back with mailedToken(), and startGoogle() supplies the cookie and state that a
// callback needs. Tests take their addresses from UniqueEmail, so accounts left in the database by
// one test do not collide with those of another.
class AccountsEndpoints : public testing::DbTest {
 protected:
  // A skip or fatal failure inside the base SetUp returns from that function only, so it has to be
  // checked again here. Without the check build() would ask for a connection pool although the
  // database setup did not succeed.
  void SetUp() override {
    testing::DbTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    build("development");
  }

  // The order matters: the mail server must exist before emailConfig() is read from it, the
  // configuration must be filled before the services are made from it, and the routes need the
  // services. A test may call this again to switch the environment. google_ is not rebuilt, so the
  // fake keeps its address and its state.
  void build(std::string environment) {
    smtp_ = std::make_unique<test::SmtpServer>();
    cfg_ = std::make_unique<config::Config>();
    cfg_->App.Environment = std::move(environment);
    cfg_->App.BaseURL = kBaseURL;
    cfg_->Auth.JWTSecret = "accounts-http-secret";
    // RegisterThenCompleteSignsIn expects this same 900 as expires_in, so change both together.
    cfg_->Auth.JWTExpiration = 900;
    cfg_->Auth.RefreshExpiration = 86400;
    cfg_->Email = smtp_->emailConfig();
    cfg_->OAuth.Google = google_.config();
    env_ = std::make_unique<test::EndpointServices>(*cfg_, db().pool());
    router_ = std::make_unique<http::Router>();
    http::Group auth = router_->group("/api/v1/public/auth");
    AuthHandlerRoutes(auth, env_->services());
  }

  http::Response call(const Req& r) { return CallRouter(*router_, r); }

  std::string mailedToken(const std::string& email, std::string_view page) {
    for (const auto& m : smtp_->waitForMessages(1)) {
      if (m.rcptTos.size() == 1 && m.rcptTos[0] == email) {
        std::string body = test::DecodeMime(m.raw).body;
        std::string marker = std::string(kBaseURL) + "/pl/" + std::string(page) + "?token=";
        std::size_t at = body.find(marker);
        if (at != std::string::npos) return body.substr(at + marker.size(), 64);
      }
    }
    return {};
  }

  // Bypasses registration: the account is verified from the start, no mail is sent, and fields can
  // hold values that the endpoint might refuse. The plain password is "LocalPassword1".
  model::Customer addLocal(const std::string& email, const std::string& lang = "pl") {
    model::Customer c;
    c.Email = email;
    c.Password = *auth::HashPassword("LocalPassword1", 4);
    c.FirstName = "Jan";
    c.LastName = "Nowak";
    c.EmailVerified = true;
    c.Lang = lang;
    EXPECT_TRUE(RunSync(auth::AccountsStore(db().pool()).Insert(c, SystemNow())));
    return c;
  }

  // The start of Google sign-in: the state from the cookie and from the consent URL.
  std::pair<std::string, std::string> startGoogle() {
    auto res = call(Req("GET", path("/google")));
    EXPECT_EQ(res.status, 303);
    std::string location = test::Header(res, "Location");
    auto url = boost::urls::parse_uri(location);
    // Stays empty when Location is not a valid URI or has no state parameter, so a caller
    // comparing it with the cookie's value sees a difference instead of a crash.
    std::string fromURL;
    if (url) {
      for (auto p : url->params()) {
        // params() yields percent-decoded values, so the state can be compared directly with the
        // cookie.
        if (p.key == "state") fromURL = p.value;
      }
    }
    return {test::CookiesOf(res)["oauth_state"].value, fromURL};
  }

  // Members are destroyed in reverse order: the router goes first, then the services its routes
  // were registered with, then the configuration, the mail server and the Google fake. Keep this
  // order so that nothing outlives what it was built from.
  FakeGoogle google_;
  std::unique_ptr<test::SmtpServer> smtp_;
  std::unique_ptr<config::Config> cfg_;
  std::unique_ptr<test::EndpointServices> env_;
  std::unique_ptr<http::Router> router_;
};

// Follows one account through both steps: registering only sends a mail, and completing with the
// mailed token signs in. The token goes once as a form and once as JSON, so both body kinds are
// covered.
TEST_F(AccountsEndpoints, RegisterThenCompleteSignsIn) {
  std::string email = AccountsEnv::UniqueEmail("http-reg");
  auto reg = call(Req("POST", path("/register")).json(registerBody(email)));
  EXPECT_EQ(reg.status, 201) << reg.body;
  EXPECT_EQ(member(reg, "message"), "auth.auth_registration_successful");
  // No session may start before the address is proved by the mailed token.
  EXPECT_TRUE(test::Headers(reg, "Set-Cookie").empty());

  std::string token = mailedToken(email, "verify-email");
  ASSERT_EQ(token.size(), 64u);
  auto done = call(Req("POST", path("/complete-registration"))
                       .form({{"token", token}}));
  ASSERT_EQ(done.status, 201) << done.body;
  json::value body = test::JsonBody(done);
  EXPECT_EQ(body.at("token_type"), "Bearer");
  EXPECT_EQ(body.at("expires_in"), 900);
  EXPECT_EQ(body.at("user").at("email").as_string(), email);
  EXPECT_FALSE(body.as_object().contains("refresh_token")) << "only in the cookie";
  auto cookies = test::CookiesOf(done);
  // The access token is handed out twice, in the body and as a cookie, and both must be the same
  // token.
  EXPECT_EQ(cookies["access_token"].value, std::string(body.at("access_token").as_string()));
  EXPECT_EQ(cookies["refresh_token"].value.size(), 64u);
  EXPECT_EQ(cookies["is_authenticated"].value, "1");

  // The cookie alone has to be enough to authenticate; no Authorization header is sent.
  auto me = call(Req("GET", path("/me")).cookie("access_token", cookies["access_token"].value));
  EXPECT_EQ(me.status, 200) << me.body;

  // A token works once: the second use gets the same answer as a token that never existed.
  auto again = call(Req("POST", path("/complete-registration")).json(R"({"token":")" + token +
                                                                     R"("})"));
  EXPECT_EQ(again.status, 400);
  EXPECT_EQ(member(again, "error"), "error.err_invalid_verification_token");
}

TEST_F(AccountsEndpoints, RegisterChecksInputInOrder) {
  std::string existing = AccountsEnv::UniqueEmail("http-exists");
  addLocal(existing);
  std::string fresh = AccountsEnv::UniqueEmail("http-fresh");
  // The existing address with its first "e" (of "http-exists") replaced.
  auto lookAlike = [&](std::string_view e) {
    // In "http-exists" the first "e" is at index 5, so this keeps "http-", inserts the replacement
    // and continues from "xists". Changing the prefix given to UniqueEmail above means changing
    // these indexes.
    return existing.substr(0, 5) + std::string(e) + existing.substr(6);
  };
  struct Case {
    const char* name;
    Req req;
    int status;
    std::string error;
  };
  auto post = [](std::string body) { return Req("POST", path("/register")).json(std::move(body)); };
  // Each row passes the checks before the one it names. {"first_name":"A"} also lacks e-mail and
  // password, yet the answer concerns the names, which proves the order; "no password" has both
  // names and so gets one check further. No row succeeds, so the fresh address stays unregistered
  // and can be reused.
  const Case cases[] = {
      {"no content type", Req("POST", path("/register")).body(registerBody(fresh)), 400,
       "error.err_invalid_body"},
      {"malformed JSON", post("{\"email\":"), 400, "error.err_invalid_body"},
      {"non-string member", post(R"({"email":1,"password":"x"})"), 400, "error.err_invalid_body"},
      {"names checked first", post(R"({"first_name":"A"})"), 400,
       "error.err_first_last_name_required"},
      {"no password", post(R"({"first_name":"A","last_name":"B","email":"a@b"})"), 400,
       "error.err_email_password_required"},
      {"empty confirmation reaches the service", post(registerBody(fresh, "Zaq1Xsw2Cde3", "")),
       400, "error.err_passwords_do_not_match"},
      {"weak password", post(registerBody(fresh, "short", "short")), 400,
       "error.err_invalid_password"},
      {"existing e-mail", post(registerBody(existing)), 409, "error.err_email_exists"},
      // Look-alikes: a visible one of a stored address is taken (the column could not hold
      // both); invisible, direction-steering or unnormalised characters are refused for any.
      {"accented look-alike of an existing e-mail", post(registerBody(lookAlike("\u00E9"))),
       409, "error.err_email_exists"},
      {"zero-width space", post(registerBody(lookAlike("\u200Be"))), 400,
       "error.err_email_characters_not_allowed"},
      {"soft hyphen", post(registerBody(lookAlike("\u00ADe"))), 400,
       "error.err_email_characters_not_allowed"},
      {"bidirectional override", post(registerBody("\u202E" + fresh)), 400,
       "error.err_email_characters_not_allowed"},
      {"control character", post(registerBody("a\tb" + fresh)), 400,
       "error.err_email_characters_not_allowed"},
      {"not in NFC", post(registerBody(lookAlike("e\u0301"))), 400,
       "error.err_email_characters_not_allowed"},
  };
  test::LogCapture logs;
  for (const auto& c : cases) {
    auto res = call(c.req);
    EXPECT_EQ(res.status, c.status) << c.name << ": " << res.body;
    EXPECT_EQ(member(res, "error"), c.error) << c.name;
  }
  EXPECT_NE(logs.text().find("Register error: email already exists"), std::string::npos)
      << logs.text();
  // Refused registrations must send nothing, and addLocal() does not mail either, so the count is
  // exactly zero.
  EXPECT_EQ(smtp_->messages().size(), 0u);
}

TEST_F(AccountsEndpoints, CompletionAndResetInputChecks) {
  struct Case {
    const char* name;
    Req req;
    int status;
    std::string error;
  };
  // "[]" is valid JSON but no object, so it counts as a bad body, not as a missing token. The last
  // row needs a password that meets the rule, so that the unknown token is the only thing left to
  // refuse.
  const Case cases[] = {
      {"completion without token", Req("POST", path("/complete-registration")).json("{}"), 400,
       "error.err_token_required"},
      {"completion unknown token",
       Req("POST", path("/complete-registration")).json(R"({"token":"abc"})"), 400,
       "error.err_invalid_verification_token"},
      {"completion bad body", Req("POST", path("/complete-registration")).json("[]"), 400,
       "error.err_invalid_body"},
      {"forgot without e-mail", Req("POST", path("/forgot-password")).json(R"({"email":""})"), 400,
       "error.err_email_required"},
      {"forgot bad body", Req("POST", path("/forgot-password")).body("x", "text/plain"), 400,
       "error.err_invalid_body"},
      {"reset without password",
       Req("POST", path("/reset-password")).json(R"({"token":"abc"})"), 400,
       "error.err_token_password_required"},
      {"reset unknown token",
       Req("POST", path("/reset-password")).json(R"({"token":"abc","password":"Good12345x"})"),
       400, "error.err_invalid_reset_token"},
  };
  for (const auto& c : cases) {
    auto res = call(c.req);
    EXPECT_EQ(res.status, c.status) << c.name << ": " << res.body;
    EXPECT_EQ(member(res, "error"), c.error) << c.name;
  }
}

// Status and body must not reveal whether an address has an account. The test then follows the
// mailed link to its end: the reset itself signs nobody in, and a login with the new password
// shows that it was stored.
TEST_F(AccountsEndpoints, ForgotPasswordLooksTheSameForEveryAddress) {
  std::string known = AccountsEnv::UniqueEmail("http-known");
  addLocal(known);
  auto forKnown = call(Req("POST", path("/forgot-password")).json(R"({"email":")" + known +
                                                                  R"("})"));
  auto forUnknown = call(Req("POST", path("/forgot-password"))
                             .form({{"email", AccountsEnv::UniqueEmail("http-nobody")}}));
  EXPECT_EQ(forKnown.status, 200);
  EXPECT_EQ(forUnknown.status, 200);
  EXPECT_EQ(forKnown.body, forUnknown.body);
  EXPECT_EQ(member(forKnown, "message"), "auth.auth_if_account_exists");

  std::string token = mailedToken(known, "reset-password");
  ASSERT_EQ(token.size(), 64u);
  auto reset = call(Req("POST", path("/reset-password"))
                        .json(json::serialize(json::object{{"token", token},
                                                           {"password", "BrandNew123"}})));
  EXPECT_EQ(reset.status, 200) << reset.body;
  EXPECT_EQ(member(reset, "message"), "auth.auth_password_reset_successfully");
  EXPECT_TRUE(test::Headers(reset, "Set-Cookie").empty());
  auto login = call(Req("POST", path("/login"))
                        .json(json::serialize(json::object{{"email", known},
                                                           {"password", "BrandNew123"}})));
  EXPECT_EQ(login.status, 200) << login.body;
}

// bcrypt reads 72 bytes and stops at NUL: such passwords get the password rule's answer on every
// path that sets one, never a 500, and nothing is stored; 72 bytes are still taken.
TEST_F(AccountsEndpoints, PasswordsBcryptCannotTakeAnswerThePasswordRule) {
  std::string polish;
  // The two bytes are one letter in UTF-8, so 35 turns add 70 bytes. With "Aa1" in front that
  // makes 73 bytes in 38 characters, which a limit counted in characters would let through.
  for (int i = 0; i < 35; ++i) polish += "\xC5\xBC";
  // "Aa1" supplies an upper-case letter, a lower-case letter and a digit, so the length is what
  // gets the first two refused. The third needs its explicit length of 13 (9 + NUL + 3), because a
  // string built from the bare literal would end at the NUL and hold only "Abcdefgh1".
  const std::string refused[] = {
      "Aa1" + std::string(70, 'x'),         // 73 bytes
      "Aa1" + polish,                       // 38 characters in 73 bytes
      std::string("Abcdefgh1\0xyz", 13),  // NUL inside
  };
  const std::string longest = "Aa1" + std::string(69, 'x');  // 72 bytes

  for (const std::string& password : refused) {
    std::string email = AccountsEnv::UniqueEmail("http-long");
    auto reg = call(Req("POST", path("/register")).json(registerBody(email, password, password)));
    EXPECT_EQ(reg.status, 400) << password.size() << ": " << reg.body;
    EXPECT_EQ(member(reg, "error"), "error.err_invalid_password");
    // The status alone would not show an account written before the password was refused, so the
    // store is asked as well.
    EXPECT_FALSE(RunSync(auth::AccountsStore(db().pool()).FindWhere("email = ?", {email})))
        << "a refused account was stored";
  }

  std::string known = AccountsEnv::UniqueEmail("http-long-reset");
  addLocal(known);
  ASSERT_EQ(call(Req("POST", path("/forgot-password")).json(R"({"email":")" + known + R"("})"))
                .status,
            200);
  std::string token = mailedToken(known, "reset-password");
  ASSERT_EQ(token.size(), 64u);
  // All resets share one token. The refused ones must not use it up, or the final reset with the
  // 72-byte password would fail on the token.
  auto reset = [&](const std::string& password) {
    return call(Req("POST", path("/reset-password"))
                    .json(json::serialize(json::object{{"token", token}, {"password", password}})));
  };
  for (const std::string& password : refused) {
    auto res = reset(password);
    EXPECT_EQ(res.status, 400) << password.size() << ": " << res.body;
    EXPECT_EQ(member(res, "error"), "error.err_invalid_password");
  }
  auto done = reset(longest);
  EXPECT_EQ(done.status, 200) << done.body;
  auto login = call(Req("POST", path("/login"))
                        .json(json::serialize(json::object{{"email", known},
                                                           {"password", longest}})));
  EXPECT_EQ(login.status, 200) << login.body;
  auto registered = call(Req("POST", path("/register"))
                             .json(registerBody(AccountsEnv::UniqueEmail("http-72"), longest,
                                                longest)));
  EXPECT_EQ(registered.status, 201) << registered.body;
}

TEST_F(AccountsEndpoints, GoogleStartSetsStateCookieAndRedirects) {
  // Taken before the request so that the cookie's expiry can be bounded from both sides.
  Time before = SystemNow();
  auto res = call(Req("GET", path("/google")));
  ASSERT_EQ(res.status, 303);
  std::string location = test::Header(res, "Location");
  EXPECT_TRUE(location.starts_with(google_.baseURL() + "/o/oauth2/auth?")) << location;
  auto cookies = test::CookiesOf(res);
  ASSERT_TRUE(cookies.contains("oauth_state"));
  const SetCookie& state = cookies["oauth_state"];
  EXPECT_EQ(state.value.size(), 32u);
  // The same value has to travel both ways, in the cookie and in the consent URL, because the
  // callback compares the two.
  EXPECT_NE(location.find("state=" + state.value), std::string::npos);
  EXPECT_TRUE(state.has("HttpOnly"));
  EXPECT_FALSE(state.has("Secure"));
  EXPECT_FALSE(state.has("Max-Age"));
  EXPECT_EQ(state.attrs.at("Path"), "/");
  EXPECT_EQ(state.attrs.at("SameSite"), "Lax");
  Time expires = test::ParseHttpDate(state.attrs.at("Expires"));
  // HTTP dates carry whole seconds. With a start at 12:00:00.7 the cookie may say 12:10:00, which
  // is earlier than 12:10:00.7, so the lower bound is rounded down to the second.
  EXPECT_GE(expires, std::chrono::floor<std::chrono::seconds>(before + minutes(10)));
  EXPECT_LE(expires, SystemNow() + minutes(10));

  // Secure depends on the environment: absent in development, as checked above, and required once
  // the services are rebuilt for production.
  build("production");
  EXPECT_TRUE(test::CookiesOf(call(Req("GET", path("/google"))))["oauth_state"].has("Secure"));
}

TEST_F(AccountsEndpoints, CallbackRefusesStateProblemsBeforeGoogle) {
  auto [cookie, state] = startGoogle();
  ASSERT_EQ(cookie, state);
  // As long as a real state, so this row is refused for its content and not for its length.
  std::string other(32, 'f');
  struct Case {
    const char* name;
    Req req;
  };
  // Equality alone is not enough: in the "empty cookie" row both sides are empty and match, yet
  // the request must be refused. The last row sends 31 of the 32 characters, so a comparison that
  // stops at the shorter length would wrongly accept it.
  const Case cases[] = {
      {"state differs", Req("GET", path("/google/callback?code=c&state=" + other))
                            .cookie("oauth_state", cookie)},
      {"no cookie (expired in the browser)",
       Req("GET", path("/google/callback?code=c&state=" + state))},
      {"empty cookie", Req("GET", path("/google/callback?code=c&state=")).cookie("oauth_state", "")},
      {"no state", Req("GET", path("/google/callback?code=c")).cookie("oauth_state", cookie)},
      {"prefix of the state", Req("GET", path("/google/callback?code=c&state=" +
                                              state.substr(0, 31)))
                                  .cookie("oauth_state", cookie)},
  };
  for (const auto& c : cases) {
    auto res = call(c.req);
    EXPECT_EQ(res.status, 400) << c.name;
    EXPECT_EQ(member(res, "error"), "error.err_invalid_token") << c.name;
    EXPECT_TRUE(test::Headers(res, "Set-Cookie").empty()) << c.name << ": the cookie stays";
  }
  // The state is checked before the code is exchanged, so the fake must not have seen a single
  // token request.
  EXPECT_EQ(google_.tokenRequests(), 0);
}

// Here the state matches, so unlike the refusals above the cookie is used up even though sign-in
// fails. It is cleared with an empty value and an expiry in the past, and the missing code means
// Google is not contacted.
TEST_F(AccountsEndpoints, CallbackWithoutCodeClearsState) {
  auto [cookie, state] = startGoogle();
  auto res = call(Req("GET", path("/google/callback?error=access_denied&state=" + state))
                      .cookie("oauth_state", cookie));
  EXPECT_EQ(res.status, 400);
  EXPECT_EQ(member(res, "error"), "error.err_invalid_body");
  auto cleared = test::CookiesOf(res)["oauth_state"];
  EXPECT_EQ(cleared.value, "");
  EXPECT_LT(test::ParseHttpDate(cleared.attrs.at("Expires")), SystemNow());
  EXPECT_TRUE(cleared.has("HttpOnly"));
  EXPECT_EQ(google_.tokenRequests(), 0);
}

// The Google profile carries the address of an existing local account, and the redirect follows
// that account's stored language. The code is registered as "4/ok" but sent as "4%2Fok", so it has
// to be percent-decoded before the exchange; the second round sends the slash as it is.
TEST_F(AccountsEndpoints, CallbackSignsInAndRedirectsToAccountLanguage) {
  std::string email = AccountsEnv::UniqueEmail("http-google");
  addLocal(email, "pl");
  google_.AddCode("4/ok", FakeGoogle::Profile("g-http-1", email, true, "J", "N", "pic"));
  auto [cookie, state] = startGoogle();
  auto res = call(Req("GET", path("/google/callback?state=" + state + "&code=4%2Fok"))
                      .cookie("oauth_state", cookie));
  ASSERT_EQ(res.status, 303) << res.body;
  EXPECT_EQ(test::Header(res, "Location"), std::string(kBaseURL) + "/pl");
  auto cookies = test::CookiesOf(res);
  EXPECT_EQ(cookies["oauth_state"].value, "");
  EXPECT_FALSE(cookies["access_token"].value.empty());
  EXPECT_EQ(cookies["refresh_token"].value.size(), 64u);
  EXPECT_EQ(cookies["is_authenticated"].value, "1");

  // A fresh Google user lands on the English front-end.
  std::string fresh = AccountsEnv::UniqueEmail("http-google-new");
  google_.AddCode("4/new", FakeGoogle::Profile("g-http-2", fresh, true, "N", "U", ""));
  // The first callback cleared its state cookie, so the second sign-in starts over with a new
  // pair.
  auto [cookie2, state2] = startGoogle();
  auto created = call(Req("GET", path("/google/callback?state=" + state2 + "&code=4/new"))
                          .cookie("oauth_state", cookie2));
  ASSERT_EQ(created.status, 303) << created.body;
  EXPECT_EQ(test::Header(created, "Location"), std::string(kBaseURL) + "/en");
}

// Once the state has matched, a failure answers with JSON and no redirect, and the log keeps the
// reason. An unverified Google address is the user's problem and gets 400 with its own message.
TEST_F(AccountsEndpoints, CallbackFailuresAnswerJsonAndLog) {
  test::LogCapture logs;
  std::string email = AccountsEnv::UniqueEmail("http-unverified");
  google_.AddCode("4/unverified", FakeGoogle::Profile("g-http-3", email, false, "U", "V", ""));
  auto [cookie, state] = startGoogle();
  auto res = call(Req("GET", path("/google/callback?state=" + state + "&code=4/unverified"))
                      .cookie("oauth_state", cookie));
  EXPECT_EQ(res.status, 400);
  EXPECT_EQ(member(res, "error"), "error.err_email_not_verified");
  EXPECT_EQ(test::Header(res, "Location"), "");
  EXPECT_EQ(test::CookiesOf(res)["oauth_state"].value, "");
  EXPECT_NE(logs.text().find("Google OAuth callback error: email not verified"),
            std::string::npos)
      << logs.text();

  auto [cookie2, state2] = startGoogle();
  // The code "reused" was never added to the fake, so the exchange fails. The client sees only the
  // general 500 message, while the detail goes to the log.
  auto bad = call(Req("GET", path("/google/callback?state=" + state2 + "&code=reused"))
                      .cookie("oauth_state", cookie2));
  EXPECT_EQ(bad.status, 500);
  EXPECT_EQ(member(bad, "error"), "error.err_internal_server_error");
  EXPECT_NE(logs.text().find("Google OAuth callback error: failed to exchange code: "),
            std::string::npos);
}

TEST_F(AccountsEndpoints, LanguageWithLineBreakNeverReachesLocation) {
  std::string email = AccountsEnv::UniqueEmail("http-crlf");
  // The redirect ends in the account's language, so this value would put a line break into
  // Location and turn "X: 1" into a header of its own. It is written through the store directly to
  // get such a language into the account.
  addLocal(email, "p\r\nX: 1");
  google_.AddCode("4/crlf", FakeGoogle::Profile("g-http-4", email, true, "C", "R", ""));
  auto [cookie, state] = startGoogle();
  auto res = call(Req("GET", path("/google/callback?state=" + state + "&code=4/crlf"))
                      .cookie("oauth_state", cookie));
  EXPECT_EQ(res.status, 500);
  EXPECT_EQ(test::Header(res, "Location"), "");
  EXPECT_EQ(test::Header(res, "X"), "");
  // The failed redirect must not leave the browser signed in, so no access token may accompany the
  // 500.
  EXPECT_FALSE(test::CookiesOf(res).contains("access_token"));
}

}  // namespace
}  // namespace qel::api
