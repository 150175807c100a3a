// The sign-in limit through the real program: its settings come from the environment, a
// database from before the limits gets their table, and the 429 answer carries Retry-After and
// the message in the request's language.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <string>

#include "support/server_db_test.hpp"
#include "support/server_process.hpp"

namespace qel::test {
namespace {

namespace json = boost::json;

// Each test talks over HTTP to a server process started for it on a free port, with the suite's
// database behind it and its settings passed as environment variables.
class AuthThrottleServerTest : public ServerDbTest {
 protected:
  void SetUp() override {
    ServerDbTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // A database from before the limits existed.
    ASSERT_TRUE(db().exec("DROP TABLE IF EXISTS qel_attempt_windows"));
    port_ = FreePort();
    ServerProcessOptions o = serverOptions(port_, "throttle-server-test-secret-of-32-bytes");
    // Two failed sign-ins fill an account's window, which lasts ten minutes, or 600 seconds.
    o.env.insert({{"AUTH_JWT_EXPIRATION", "900"},
                  {"AUTH_REFRESH_EXPIRATION", "86400"},
                  {"THROTTLE_LOGIN_ACCOUNT_LIMIT", "2"},
                  {"THROTTLE_LOGIN_WINDOW", "10m"}});
    server_ = std::make_unique<ServerProcess>(o);
    // Requests may start only once the port answers. If it does not, the server's own error output
    // is printed with the failure.
    ASSERT_TRUE(server_->WaitForPort(port_)) << server_->stderrText();
  }
  void TearDown() override {
    // The pointer is empty when SetUp returned early. The server stops before the base class
    // cleans up, because it works on the same database.
    if (server_) server_->Terminate();
    ServerDbTest::TearDown();
  }

  // The password is pasted into the JSON without escaping, so it must not contain quotes or
  // backslashes.
  HttpResult login(std::string_view password, std::string_view lang) {
    return HttpCall(
        port_, "POST", "/api/v1/public/auth/login",
        {{"Content-Type", "application/json"}, {"Accept-Language", std::string(lang)}},
        R"({"email":"demo@zoreziva.localhost","password":")" + std::string(password) + R"("})");
  }

  int port_ = 0;
  std::unique_ptr<ServerProcess> server_;
};

TEST_F(AuthThrottleServerTest, TheThirdSignInWithinTheWindowIsRefusedInTheRequestsLanguage) {
  EXPECT_EQ(login("WrongPassword1", "en").status, 401);
  EXPECT_EQ(login("WrongPassword1", "en").status, 401);
  struct Case {
    const char* lang;
    const char* message;
  };
  for (const Case& c : {Case{"pl", "Zbyt wiele prób. Spróbuj ponownie później."},
                        Case{"en", "Too many attempts. Please try again later."}}) {
    HttpResult res = login("DemoPassword1", c.lang);
    EXPECT_EQ(res.status, 429) << res.body;
    EXPECT_EQ(json::parse(res.body).at("error").as_string(), c.message) << c.lang;
    std::string retry = res.header("Retry-After");
    ASSERT_FALSE(retry.empty());
    // At most the full 600 seconds can remain; the lower bound allows ten seconds for the calls
    // made so far.
    EXPECT_GE(std::stoll(retry), 590) << retry;
    EXPECT_LE(std::stoll(retry), 600) << retry;
  }
}

}  // namespace
}  // namespace qel::test
