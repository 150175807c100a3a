// The sign-in limits through the real program: their settings come from the environment, a
// database from before the limits gets their table, the 429 answer carries Retry-After and the
// message in the request's language; and with the limits at their defaults, a whole office
// behind one address signs in at once, every right password answered 200.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/server_db_test.hpp"
#include "support/server_process.hpp"

namespace qel::test {
namespace {

namespace json = boost::json;

class AuthThrottleServerTest : public ServerDbTest {
 protected:
  void start(const std::map<std::string, std::string>& env) {
    port_ = FreePort();
    ServerProcessOptions o = serverOptions(port_, "throttle-server-test-secret-of-32-bytes");
    o.env.insert({{"AUTH_JWT_EXPIRATION", "900"}, {"AUTH_REFRESH_EXPIRATION", "86400"}});
    o.env.insert(env.begin(), env.end());
    server_ = std::make_unique<ServerProcess>(o);
    ASSERT_TRUE(server_->WaitForPort(port_)) << server_->stderrText();
  }
  void TearDown() override {
    if (server_) server_->Terminate();
    ServerDbTest::TearDown();
  }

  HttpResult login(std::string_view email, std::string_view password, std::string_view lang) {
    return HttpCall(
        port_, "POST", "/api/v1/public/auth/login",
        {{"Content-Type", "application/json"}, {"Accept-Language", std::string(lang)}},
        R"({"email":")" + std::string(email) + R"(","password":")" + std::string(password) +
            R"("})",
        std::chrono::seconds(120));
  }

  int port_ = 0;
  std::unique_ptr<ServerProcess> server_;
};

TEST_F(AuthThrottleServerTest, OverTheAccountCapASignInIsRefusedInTheRequestsLanguage) {
  if (IsSkipped() || HasFatalFailure()) return;
  // A database from before the limits existed.
  ASSERT_TRUE(db().exec("DROP TABLE IF EXISTS qel_attempt_windows"));
  start({{"THROTTLE_LOGIN_ACCOUNT_CAP", "2"}, {"THROTTLE_LOGIN_ACCOUNT_CAP_WINDOW", "10m"}});
  if (HasFatalFailure()) return;
  EXPECT_EQ(login("demo@zoreziva.localhost", "WrongPassword1", "en").status, 401);
  EXPECT_EQ(login("demo@zoreziva.localhost", "WrongPassword1", "en").status, 401);
  struct Case {
    const char* lang;
    const char* message;
  };
  for (const Case& c : {Case{"pl", "Zbyt wiele prób. Spróbuj ponownie później."},
                        Case{"en", "Too many attempts. Please try again later."}}) {
    HttpResult res = login("demo@zoreziva.localhost", "DemoPassword1", c.lang);
    EXPECT_EQ(res.status, 429) << res.body;
    EXPECT_EQ(json::parse(res.body).at("error").as_string(), c.message) << c.lang;
    std::string retry = res.header("Retry-After");
    ASSERT_FALSE(retry.empty());
    EXPECT_GE(std::stoll(retry), 590) << retry;
    EXPECT_LE(std::stoll(retry), 600) << retry;
  }
}

// One address (an office behind one NAT), the limits at their defaults: 64 sign-ins at once
// to one account, then 256 at once over 16 accounts. Successes take no turns on a shared row
// and are never counted, so none is refused or sent away busy.
TEST_F(AuthThrottleServerTest, AWholeOfficeBehindOneAddressSignsInAtOnce) {
  if (IsSkipped() || HasFatalFailure()) return;
  for (int i = 0; i < 15; ++i) {
    ASSERT_TRUE(db().exec(
        "INSERT INTO qel_customers (email, password, first_name, last_name, role, provider, "
        "is_active, email_verified, lang, created_at, updated_at) SELECT 'office" +
        std::to_string(i) +
        "@zoreziva.localhost', password, 'Office', 'Worker', 'user', 'local', 1, 1, 'en', "
        "NOW(3), NOW(3) FROM qel_customers WHERE email = 'demo@zoreziva.localhost'"));
  }
  start({});
  if (HasFatalFailure()) return;

  auto burst = [&](int count, auto emailOf) {
    std::vector<HttpResult> results(static_cast<size_t>(count));
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) {
      threads.emplace_back([&, i] {
        results[static_cast<size_t>(i)] = login(emailOf(i), "DemoPassword1", "en");
      });
    }
    for (std::thread& t : threads) t.join();
    std::map<int, int> statuses;
    for (const HttpResult& r : results) ++statuses[r.status];
    return statuses;
  };
  std::map<int, int> oneAccount =
      burst(64, [](int) { return std::string("demo@zoreziva.localhost"); });
  EXPECT_EQ(oneAccount, (std::map<int, int>{{200, 64}})) << server_->stderrText();
  std::map<int, int> sixteenAccounts = burst(256, [](int i) {
    return i % 16 == 0 ? std::string("demo@zoreziva.localhost")
                       : "office" + std::to_string(i % 16 - 1) + "@zoreziva.localhost";
  });
  EXPECT_EQ(sixteenAccounts, (std::map<int, int>{{200, 256}})) << server_->stderrText();
}

}  // namespace
}  // namespace qel::test
