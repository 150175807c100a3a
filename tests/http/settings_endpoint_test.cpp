// GET /api/v1/settings in process: the envelope with count 0, the settings in member order, the
// password pattern, the Google switch, the version with the build date of each request, the
// request's language, and the answer on an I/O thread without a git lookup.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "api/routes.hpp"
#include "support/endpoint_services.hpp"
#include "support/http_call.hpp"
#include "support/io_thread_call.hpp"
#include "support/log_capture.hpp"
#include "support/test_db.hpp"
#include "version/version.hpp"

namespace qel::api {
namespace {

namespace json = boost::json;
using test::CallRouter;
using test::JsonBody;
using test::Req;

// Collects the names in iteration order, which for a Boost.JSON object is insertion order, here
// the order of the parsed text. Object equality ignores order, so the order of members has to be
// compared through this list.
std::vector<std::string> keysOf(const json::object& o) {
  std::vector<std::string> keys;
  for (const auto& m : o) keys.emplace_back(m.key());
  return keys;
}

// The configuration feeds the services, and the services feed both the language middleware and the
// settings route, so SetUp builds them in that order and each test only sends requests through
// get().
class SettingsEndpointTest : public qel::testing::SeededDbTest {
 protected:
  void SetUp() override {
    qel::testing::SeededDbTest::SetUp();
    // A skip or a fatal failure in the base SetUp returns only from that function, so this one has
    // to stop by itself before it uses the database.
    if (IsSkipped() || HasFatalFailure()) return;
    cfg_.App.Name = "Zoreziva";
    cfg_.App.Environment = "development";
    cfg_.App.BaseURL = "http://localhost:5173";
    cfg_.Server.Port = 3000;
    cfg_.Server.Host = "0.0.0.0";
    // The database password below contains this same text, so one search of the body for
    // "never-shown" covers both secrets.
    cfg_.Auth.JWTSecret = "never-shown";
    cfg_.Auth.JWTExpiration = 900;
    cfg_.Auth.RefreshExpiration = 604800;
    cfg_.Database.Password = "db-secret-never-shown";
    env_ = std::make_unique<test::EndpointServices>(cfg_, db().pool());
    // The tests compare real translated messages, so a failed load ends the set-up here instead of
    // showing up later as a wrong text.
    ASSERT_TRUE(env_->langs().LoadTranslations());
    router_.use(LanguageMiddleware(env_->services()));
    http::Group api = router_.group("/api/v1");
    InitSettings(api, env_->services());
  }

  http::Response get(const std::string& lang = "en") {
    return CallRouter(router_, Req("GET", "/api/v1/settings").header("Accept-Language", lang));
  }

  // Members are destroyed in reverse order: the router with its handlers goes first, then the
  // services, then the configuration. Keep this order when adding members.
  config::Config cfg_;
  std::unique_ptr<test::EndpointServices> env_;
  http::Router router_;
};

TEST_F(SettingsEndpointTest, EnvelopeWithoutAnyToken) {
  auto res = get();
  ASSERT_EQ(res.status, 200) << res.body;
  EXPECT_EQ(test::Header(res, "Content-Type"), "application/json; charset=utf-8");
  json::object o = JsonBody(res).as_object();
  EXPECT_EQ(keysOf(o), (std::vector<std::string>{"message", "items", "count"}));
  EXPECT_EQ(o.at("message").as_string(), "The operation completed successfully.");
  EXPECT_EQ(o.at("count").to_number<std::int64_t>(), 0);

  const json::object& items = o.at("items").as_object();
  EXPECT_EQ(keysOf(items),
            (std::vector<std::string>{"app", "server", "auth", "features", "version"}));
  EXPECT_EQ(keysOf(items.at("app").as_object()),
            (std::vector<std::string>{"name", "environment", "base_url", "password_regex"}));
  EXPECT_EQ(keysOf(items.at("version").as_object()),
            (std::vector<std::string>{"version", "commit", "build_date"}));
  EXPECT_EQ(items.at("app").at("name").as_string(), "Zoreziva");
  EXPECT_EQ(items.at("app").at("base_url").as_string(), "http://localhost:5173");
  // Compares the whole object, so an extra member fails the test just as a wrong value does.
  EXPECT_EQ(items.at("server"), (json::value{{"port", 3000}, {"host", "0.0.0.0"}}));
  EXPECT_EQ(items.at("auth"),
            (json::value{{"jwt_expiration", 900}, {"refresh_expiration", 604800}}));
  EXPECT_EQ(items.at("features"),
            (json::value{{"email_enabled", false}, {"oauth_google", false}}));
  // Searches the raw body rather than known members, so a secret is found under whatever name it
  // might appear.
  EXPECT_EQ(res.body.find("never-shown"), std::string::npos);
}

// JSON doubles the backslash, so the body holds \\d where the decoded pattern holds \d. The
// decoded length is 1 + 11 + 11 + 8 + 6 + 1 = 38: the anchor, three lookaheads, the length rule
// and the end anchor.
TEST_F(SettingsEndpointTest, PasswordPatternIsEscapedAndDecodesExactly) {
  auto res = get();
  EXPECT_NE(res.body.find(R"("password_regex":"^(?=.*[a-z])(?=.*[A-Z])(?=.*\\d).{10,}$")"),
            std::string::npos)
      << res.body;
  std::string pattern(JsonBody(res).at("items").at("app").at("password_regex").as_string());
  EXPECT_EQ(pattern, R"(^(?=.*[a-z])(?=.*[A-Z])(?=.*\d).{10,}$)");
  EXPECT_EQ(pattern.size(), 38u);
}

TEST_F(SettingsEndpointTest, FeatureSwitches) {
  // The configuration changes after the route was set up, so the test also needs the handler to
  // see the current values of cfg_ at each request.
  cfg_.OAuth.Google.ClientID = "id.apps.googleusercontent.com";  // secret and redirect empty
  cfg_.Email.Enabled = true;
  auto features = JsonBody(get()).at("items").at("features");
  EXPECT_EQ(features, (json::value{{"email_enabled", true}, {"oauth_google", true}}));
}

TEST_F(SettingsEndpointTest, MessageFollowsTheLanguageItemsDoNot) {
  json::value en = JsonBody(get("en"));
  json::value pl = JsonBody(get("pl"));
  EXPECT_EQ(pl.at("message").as_string(), "Operacja zakończona pomyślnie.");
  EXPECT_NE(en.at("message"), pl.at("message"));
  // These are copies, so erasing leaves the answers intact. Erasing may reorder the remaining
  // members, which does not disturb the comparison because object equality ignores order.
  json::object a = en.at("items").as_object(), b = pl.at("items").as_object();
  a.erase("version");  // may carry the current time
  b.erase("version");
  EXPECT_EQ(a, b);
}

TEST_F(SettingsEndpointTest, VersionWithTheBuildDateOfEachRequest) {
  version::Info before = version::GetInfo();
  json::value v1 = JsonBody(get()).at("items").at("version");
  EXPECT_EQ(v1.at("version").as_string(), before.Version);
  EXPECT_EQ(v1.at("commit").as_string(), before.Commit);
  // Longer than one second, so that even a time written in whole seconds differs between the two
  // answers.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  json::value v2 = JsonBody(get()).at("items").at("version");
  // Asking again after the pause tells the two kinds of build apart: a stamped date stays the
  // same, a date taken from the clock has moved on.
  if (version::GetInfo().BuildDate != before.BuildDate) {
    // No stamped build date: each answer carries the time it was built.
    EXPECT_NE(v1.at("build_date"), v2.at("build_date"));
  } else {
    EXPECT_EQ(v1.at("build_date"), v2.at("build_date"));
  }
}

// The repository was read when the route was set up; the answer reads nothing (a git lookup on
// an I/O thread aborts a debug build and is logged by a release build).
TEST_F(SettingsEndpointTest, AnsweredOnAnIoThread) {
  // Capturing starts before the request, so that a message logged while it is answered is not
  // missed.
  test::LogCapture logs;
  version::Info expected = version::GetInfo();
  http::Response res = test::CallRouterOnIoThread(
      router_, Req("GET", "/api/v1/settings").header("Accept-Language", "en"));
  ASSERT_EQ(res.status, 200) << res.body;
  json::value v = JsonBody(res).at("items").at("version");
  EXPECT_EQ(v.at("version").as_string(), expected.Version);
  EXPECT_EQ(v.at("commit").as_string(), expected.Commit);
  // A build that only logs the lookup could still answer 200 with the right version, so the log
  // has to be checked as well.
  EXPECT_EQ(logs.text().find("blocking call on an I/O thread"), std::string::npos) << logs.text();
}

}  // namespace
}  // namespace qel::api
