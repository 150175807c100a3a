// Single-use rules across instances: one refresh token sent to two server processes on one
// database at the same moment is honoured by exactly one; the other gets the answer a second
// use gets, never a 500.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <memory>
#include <string>

#include "support/server_process.hpp"
#include "support/set_cookie.hpp"
#include "support/test_db.hpp"

namespace qel::test {
namespace {

constexpr std::string_view kAuth = "/api/v1/public/auth";

// The value of the cookie `name` among the Set-Cookie lines of `r`, "" when absent.
std::string cookieValue(const HttpResult& r, std::string_view name) {
  for (const std::string& line : r.headerValues("Set-Cookie")) {
    SetCookie cookie = ParseSetCookie(line);
    if (cookie.name == name) return cookie.value;
  }
  return "";
}

class FleetSingleUseTest : public qel::testing::SeededDbTest {
 protected:
  void SetUp() override {
    qel::testing::SeededDbTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (ServerBinary().empty()) GTEST_SKIP() << "QEL_SERVER_BIN is not set";
    dir_ = std::filesystem::temp_directory_path() /
           ("qel-fleet-single-use-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    for (int i = 0; i < 2; ++i) {
      ports_[i] = FreePort();
      ServerProcessOptions o;
      o.workDir = dir_;
      o.env = qel::testing::DatabaseEnv(db().config());
      o.env["SERVER_HOST"] = "127.0.0.1";
      o.env["SERVER_PORT"] = std::to_string(ports_[i]);
      o.env["AUTH_JWT_SECRET"] = "fleet-single-use-test-secret";
      o.env["AUTH_JWT_EXPIRATION"] = "900";
      o.env["AUTH_REFRESH_EXPIRATION"] = "86400";
      servers_[i] = std::make_unique<ServerProcess>(o);
      ASSERT_TRUE(servers_[i]->WaitForPort(ports_[i])) << servers_[i]->stderrText();
    }
  }
  void TearDown() override {
    for (auto& s : servers_) {
      if (s) s->Terminate();
    }
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  std::string signIn() {
    HttpResult r = HttpCall(ports_[0], "POST", std::string(kAuth) + "/login",
                            {{"Content-Type", "application/json"}},
                            R"({"email":"demo@zoreziva.localhost","password":"DemoPassword1"})");
    EXPECT_EQ(r.status, 200) << r.body;
    return cookieValue(r, "refresh_token");
  }

  HttpResult refresh(int instance, const std::string& token) {
    return HttpCall(ports_[instance], "POST", std::string(kAuth) + "/refresh",
                    {{"Cookie", "refresh_token=" + token}});
  }

  std::filesystem::path dir_;
  int ports_[2] = {0, 0};
  std::unique_ptr<ServerProcess> servers_[2];
};

TEST_F(FleetSingleUseTest, ARefreshTokenSentToTwoInstancesAtOnceIsHonouredOnce) {
  for (int round = 0; round < 5; ++round) {
    std::string token = signIn();
    ASSERT_FALSE(token.empty());
    // The answer a second use gets on one instance is what the loser must get.
    auto onA = std::async(std::launch::async, [&] { return refresh(0, token); });
    auto onB = std::async(std::launch::async, [&] { return refresh(1, token); });
    HttpResult a = onA.get(), b = onB.get();
    HttpResult winner = a.status == 200 ? a : b;
    HttpResult loser = a.status == 200 ? b : a;
    EXPECT_EQ(winner.status, 200) << "round " << round << ": " << a.body << " / " << b.body;
    EXPECT_FALSE(cookieValue(winner, "refresh_token").empty());
    HttpResult again = refresh(0, token);
    EXPECT_NE(again.status, 200);
    EXPECT_NE(again.status, 500);
    EXPECT_EQ(loser.status, again.status) << "round " << round << ": " << loser.body;
    EXPECT_EQ(loser.body, again.body);
  }
}

}  // namespace
}  // namespace qel::test
