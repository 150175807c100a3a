// The lanes of the account endpoints in process: with a lane of one thread and a queue of one
// held full, every endpoint that needs it answers 503 with Retry-After and the JSON error at
// once, changes nothing, and counts nothing against the client; once the lane frees up the same
// requests go through.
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
#include "support/lane_hold.hpp"
#include "support/log_capture.hpp"
#include "support/set_cookie.hpp"
#include "support/smtp_server.hpp"
#include "support/test_db.hpp"

namespace qel::api {
namespace {

namespace json = boost::json;
using std::chrono::milliseconds;
using test::AccountsEnv;
using test::CallRouter;
using test::FakeGoogle;
using test::LaneHold;
using test::Req;

constexpr std::string_view kAuth = "/api/v1/public/auth";
constexpr std::string_view kPassword = "LocalPassword1";
// Far below the 20 s a held lane would keep a request that waited for it.
constexpr milliseconds kAtOnce{2000};

std::string path(std::string_view rest) { return std::string(kAuth) + std::string(rest); }

std::string jsonBody(std::initializer_list<std::pair<std::string, std::string>> members) {
  json::object o;
  for (const auto& [k, v] : members) o[k] = v;
  return json::serialize(o);
}

class AuthLanes : public testing::DbTest {
 protected:
  void SetUp() override {
    testing::DbTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    cfg_.App.Environment = "development";
    cfg_.App.BaseURL = "https://bo.qel.test";
    cfg_.Auth.JWTSecret = "auth-lanes-secret-0123456789abcdef";
    cfg_.Auth.JWTExpiration = 900;
    cfg_.Auth.RefreshExpiration = 86400;
    cfg_.Email = smtp_.emailConfig();
    cfg_.Email.AdminEmail = "admin@qel.test";
    cfg_.OAuth.Google = google_.config();
    // Tight limits, so a request the lanes refused but wrongly counted shows at once.
    cfg_.Throttle.LoginAccountLimit = 2;
    cfg_.Throttle.LoginAddressLimit = 2;
    cfg_.Throttle.LoginWindow = std::chrono::minutes(10);
    cfg_.Throttle.RegisterLimit = 1;
    cfg_.Throttle.ForgotPasswordLimit = 2;
    cfg_.Throttle.AccountFlowWindow = std::chrono::minutes(10);
    cfg_.Lanes = {.BcryptThreads = 1,
                  .BcryptQueue = 1,
                  .MailThreads = 1,
                  .MailQueue = 1,
                  .OutgoingThreads = 1,
                  .OutgoingQueue = 1,
                  .TranslationsPerAccount = 0};
    env_ = std::make_unique<test::EndpointServices>(cfg_, db().pool());
    router_ = std::make_unique<http::Router>();
    http::Group auth = router_->group("/api/v1/public/auth");
    AuthHandlerRoutes(auth, env_->services());
  }

  Lanes& lanes() { return env_->services().lanes; }

  // The answer, and whether it came without waiting for the lane.
  http::Response call(const Req& r) {
    auto start = std::chrono::steady_clock::now();
    http::Response res = CallRouter(*router_, r);
    EXPECT_LT(std::chrono::steady_clock::now() - start, kAtOnce) << r.build().target;
    return res;
  }

  static void expectBusy(const http::Response& res, std::string_view what) {
    EXPECT_EQ(res.status, 503) << what << ": " << res.body;
    EXPECT_EQ(test::Header(res, "Retry-After"), "1") << what;
    EXPECT_EQ(test::Header(res, "Content-Type").find("application/json"), 0u) << what;
    json::value body = test::JsonBody(res);
    ASSERT_TRUE(body.is_object()) << what << ": " << res.body;
    EXPECT_EQ(body.as_object().size(), 1u) << what << ": " << res.body;
    EXPECT_EQ(body.as_object().if_contains("error") ? json::serialize(body.at("error")) : "",
              "\"error.err_server_busy\"")
        << what;
  }

  model::Customer addLocal(const std::string& email) {
    model::Customer c;
    c.Email = email;
    c.Password = *auth::HashPassword(kPassword, 4);
    c.FirstName = "Jan";
    c.LastName = "Nowak";
    c.EmailVerified = true;
    c.Lang = "pl";
    EXPECT_TRUE(RunSync(auth::AccountsStore(db().pool()).Insert(c, SystemNow())));
    return c;
  }

  std::optional<model::Customer> row(const std::string& email) {
    auto found = RunSync(auth::AccountsStore(db().pool()).FindByEmail(email));
    if (!found) return std::nullopt;
    return *found;
  }

  Req login(const std::string& email, std::string_view password, const std::string& ip) {
    return Req("POST", path("/login"))
        .json(jsonBody({{"email", email}, {"password", std::string(password)}}))
        .ip(ip);
  }

  Req registration(const std::string& email, const std::string& ip) {
    return Req("POST", path("/register"))
        .json(jsonBody({{"email", email},
                        {"password", "Zaq1Xsw2Cde3"},
                        {"confirm_password", "Zaq1Xsw2Cde3"},
                        {"first_name", "Ala"},
                        {"last_name", "Kot"},
                        {"lang", "pl"}}))
        .ip(ip);
  }

  // A stored reset link for the account, as the mail would carry it.
  std::string resetToken(const model::Customer& c) {
    std::string token(64, 'a');
    token.replace(0, std::to_string(c.ID).size(), std::to_string(c.ID));
    std::string digest = auth::AuthService::hashToken(token);
    EXPECT_TRUE(db().exec(
        "UPDATE qel_customers SET password_reset_token = '" + digest +
        "', password_reset_expires = NOW(3) + INTERVAL 1 HOUR WHERE id = " + std::to_string(c.ID)));
    return token;
  }

  // The start of Google sign-in: the state cookie and the state of the consent URL.
  std::pair<std::string, std::string> startGoogle() {
    auto res = call(Req("GET", path("/google")));
    EXPECT_EQ(res.status, 303);
    std::string location = test::Header(res, "Location");  // the parsed view points into it
    std::string fromURL;
    if (auto url = boost::urls::parse_uri(location)) {
      for (auto p : url->params()) {
        if (p.key == "state") fromURL = p.value;
      }
    }
    return {test::CookiesOf(res)["oauth_state"].value, fromURL};
  }

  test::SmtpServer smtp_;
  FakeGoogle google_;
  config::Config cfg_;
  std::unique_ptr<test::EndpointServices> env_;
  std::unique_ptr<http::Router> router_;
};

TEST_F(AuthLanes, AFullBcryptLaneRefusesAtOnceAndChangesNothing) {
  const std::string ip = "192.0.2.10";
  model::Customer known = addLocal(AccountsEnv::UniqueEmail("lanes-bcrypt"));
  model::Customer resetting = addLocal(AccountsEnv::UniqueEmail("lanes-bcrypt-reset"));
  std::string token = resetToken(resetting);
  std::string newcomer = AccountsEnv::UniqueEmail("lanes-bcrypt-new");

  {
    LaneHold hold(lanes().bcrypt);
    struct Case {
      const char* name;
      Req req;
    };
    const Case cases[] = {
        {"sign-in", login(known.Email, kPassword, ip)},
        // More sign-ins than either limit allows: none of them may count.
        {"sign-in again", login(known.Email, "WrongPassword1", ip)},
        {"sign-in a third time", login(known.Email, kPassword, ip)},
        // An unknown address waits for its dummy comparison like a real one: the same answer.
        {"unknown address", login(AccountsEnv::UniqueEmail("lanes-nobody"), kPassword, ip)},
        {"registration", registration(newcomer, ip)},
        {"password reset", Req("POST", path("/reset-password"))
                               .json(jsonBody({{"token", token}, {"password", "BrandNew123"}}))
                               .ip(ip)},
    };
    for (const Case& c : cases) expectBusy(call(c.req), c.name);
    EXPECT_EQ(smtp_.messages().size(), 0u);
  }

  // Nothing was stored, used up or counted.
  EXPECT_FALSE(row(newcomer));
  EXPECT_EQ(call(login(known.Email, kPassword, ip)).status, 200);
  auto reset = call(Req("POST", path("/reset-password"))
                        .json(jsonBody({{"token", token}, {"password", "BrandNew123"}}))
                        .ip(ip));
  EXPECT_EQ(reset.status, 200) << reset.body;
  auto registered = call(registration(newcomer, ip));
  EXPECT_EQ(registered.status, 201) << registered.body;
}

TEST_F(AuthLanes, AFullMailLaneRefusesTheMailingFlowsBeforeAnythingIsStored) {
  const std::string ip = "192.0.2.20";
  model::Customer known = addLocal(AccountsEnv::UniqueEmail("lanes-mail"));
  std::string newcomer = AccountsEnv::UniqueEmail("lanes-mail-new");
  {
    LaneHold hold(lanes().mail);
    expectBusy(call(registration(newcomer, ip)), "registration");
    // The same answer whether the address has an account or not.
    auto forKnown =
        call(Req("POST", path("/forgot-password")).json(jsonBody({{"email", known.Email}})).ip(ip));
    auto forUnknown = call(Req("POST", path("/forgot-password"))
                               .json(jsonBody({{"email", AccountsEnv::UniqueEmail("x")}}))
                               .ip(ip));
    expectBusy(forKnown, "forgot password, known address");
    expectBusy(forUnknown, "forgot password, unknown address");
    EXPECT_EQ(forKnown.body, forUnknown.body);
    // Sign-in sends no mail: it is not refused.
    EXPECT_EQ(call(login(known.Email, kPassword, ip)).status, 200);
  }
  EXPECT_FALSE(row(newcomer));
  EXPECT_TRUE(row(known.Email)->PasswordResetToken.empty());
  EXPECT_EQ(smtp_.messages().size(), 0u);

  // The refusals used none of the address's one registration and two reset requests.
  auto registered = call(registration(newcomer, ip));
  EXPECT_EQ(registered.status, 201) << registered.body;
  EXPECT_EQ(
      call(Req("POST", path("/forgot-password")).json(jsonBody({{"email", known.Email}})).ip(ip))
          .status,
      200);
  EXPECT_EQ(smtp_.waitForMessages(2).size(), 2u);
  EXPECT_FALSE(row(known.Email)->PasswordResetToken.empty());
}

// The administrator's notice is the one mail nobody waits for: a full lane costs the notice
// (logged), not the sign-in that completes the registration.
TEST_F(AuthLanes, AFullMailLaneCostsTheAdministratorsNoticeNotTheCompletion) {
  std::string email = AccountsEnv::UniqueEmail("lanes-complete");
  std::string token(64, 'c');
  model::Customer c;
  c.Email = email;
  c.Password = *auth::HashPassword(kPassword, 4);
  c.FirstName = "Ewa";
  c.LastName = "Nowak";
  c.EmailVerificationToken = auth::AuthService::hashToken(token);
  c.EmailVerificationExpires = SystemNow() + std::chrono::hours(1);
  ASSERT_TRUE(RunSync(auth::AccountsStore(db().pool()).Insert(c, SystemNow())));
  ASSERT_TRUE(
      db().exec("UPDATE qel_customers SET is_active = 0 WHERE id = " + std::to_string(c.ID)));

  test::LogCapture logs;
  LaneHold hold(lanes().mail);
  auto done = call(Req("POST", path("/complete-registration"))
                       .json(jsonBody({{"token", token}}))
                       .ip("192.0.2.30"));
  EXPECT_EQ(done.status, 201) << done.body;
  EXPECT_TRUE(row(email)->IsActive);
  EXPECT_NE(logs.text().find("new user admin notification email to \"admin@qel.test\" not sent: "
                             "the server is busy"),
            std::string::npos)
      << logs.text();
}

TEST_F(AuthLanes, AFullOutgoingLaneRefusesTheGoogleCallbackWithoutCallingGoogle) {
  std::string email = AccountsEnv::UniqueEmail("lanes-google");
  google_.AddCode("4/held", FakeGoogle::Profile("g-lanes-1", email, true, "G", "L", ""));
  {
    LaneHold hold(lanes().outgoing);
    auto [cookie, state] = startGoogle();  // the consent URL calls nobody
    expectBusy(call(Req("GET", path("/google/callback?state=" + state + "&code=4/held"))
                        .cookie("oauth_state", cookie)),
               "callback");
    EXPECT_EQ(google_.tokenRequests(), 0);
  }
  EXPECT_FALSE(row(email));
  auto [cookie, state] = startGoogle();
  auto res = call(Req("GET", path("/google/callback?state=" + state + "&code=4/held"))
                      .cookie("oauth_state", cookie));
  EXPECT_EQ(res.status, 303) << res.body;
  EXPECT_TRUE(row(email));
}

}  // namespace
}  // namespace qel::api
