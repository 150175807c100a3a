// Single-use rules across instances: one refresh token, one verification token or one If-Match
// tag used on two server processes on one database at the same moment is honoured by exactly
// one; the other gets the answer a second use gets, never a 500.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "auth/accounts_store.hpp"
#include "auth/auth_service.hpp"
#include "auth/crypto.hpp"
#include "auth/password_hash.hpp"
#include "core/time.hpp"
#include "model/customer.hpp"
#include "support/server_db_test.hpp"
#include "support/server_process.hpp"
#include "support/set_cookie.hpp"

namespace qel::test {
namespace {

constexpr std::string_view kAuth = "/api/v1/public/auth";
constexpr std::string_view kProductText =
    "/api/v1/restricted/product-description/%s?productID=1&productShopID=1&productLangID=2";

std::string productTarget(std::string_view action) {
  std::string t(kProductText);
  return t.replace(t.find("%s"), 2, action);
}

// The value of the cookie `name` among the Set-Cookie lines of `r`, "" when absent.
std::string cookieValue(const HttpResult& r, std::string_view name) {
  for (const std::string& line : r.headerValues("Set-Cookie")) {
    SetCookie cookie = ParseSetCookie(line);
    if (cookie.name == name) return cookie.value;
  }
  return "";
}

class FleetSingleUseTest : public ServerDbTest {
 protected:
  void SetUp() override {
    ServerDbTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    for (int i = 0; i < 2; ++i) {
      ports_[i] = FreePort();
      ServerProcessOptions o = serverOptions(ports_[i], "fleet-single-use-test-secret");
      o.env["AUTH_JWT_EXPIRATION"] = "900";
      o.env["AUTH_REFRESH_EXPIRATION"] = "86400";
      // The completion limit's count (a row lock per client address) would line the two
      // completions up one after the other and hide the race.
      o.env["THROTTLE_COMPLETE_REGISTRATION_LIMIT"] = "0";
      servers_[i] = std::make_unique<ServerProcess>(o);
      ASSERT_TRUE(servers_[i]->WaitForPort(ports_[i])) << servers_[i]->stderrText();
    }
  }
  void TearDown() override {
    for (auto& s : servers_) {
      if (s) s->Terminate();
    }
    ServerDbTest::TearDown();
  }

  HttpResult signIn() {
    HttpResult r = HttpCall(ports_[0], "POST", std::string(kAuth) + "/login",
                            {{"Content-Type", "application/json"}},
                            R"({"email":"demo@zoreziva.localhost","password":"DemoPassword1"})");
    EXPECT_EQ(r.status, 200) << r.body;
    return r;
  }

  // `use` sent to both instances at the same moment, then once more to one of them: exactly one
  // of the pair gets `success`; the other gets what the repeat gets, which is neither a success
  // nor a 500. Returns the winner's answer.
  template <typename Use>
  HttpResult expectHonouredOnce(Use use, int success, int round) {
    auto onA = std::async(std::launch::async, [&] { return use(0); });
    auto onB = std::async(std::launch::async, [&] { return use(1); });
    HttpResult a = onA.get(), b = onB.get();
    HttpResult again = use(0);
    const HttpResult& winner = a.status == success ? a : b;
    const HttpResult& loser = a.status == success ? b : a;
    EXPECT_EQ(winner.status, success) << "round " << round << ": " << a.body << " / " << b.body;
    EXPECT_NE(again.status, success) << "round " << round;
    EXPECT_NE(again.status, 500) << "round " << round << ": " << again.body;
    EXPECT_EQ(loser.status, again.status) << "round " << round << ": " << loser.body;
    EXPECT_EQ(loser.body, again.body) << "round " << round;
    return winner;
  }

  HttpResult refresh(int instance, const std::string& token) {
    return HttpCall(ports_[instance], "POST", std::string(kAuth) + "/refresh",
                    {{"Cookie", "refresh_token=" + token}});
  }

  int ports_[2] = {0, 0};
  std::unique_ptr<ServerProcess> servers_[2];
};

TEST_F(FleetSingleUseTest, ARefreshTokenSentToTwoInstancesAtOnceIsHonouredOnce) {
  for (int round = 0; round < 5; ++round) {
    std::string token = cookieValue(signIn(), "refresh_token");
    ASSERT_FALSE(token.empty());
    HttpResult winner = expectHonouredOnce([&](int i) { return refresh(i, token); }, 200, round);
    EXPECT_FALSE(cookieValue(winner, "refresh_token").empty());
  }
}

TEST_F(FleetSingleUseTest, AVerificationTokenCompletedOnTwoInstancesAtOnceCompletesOnce) {
  for (int round = 0; round < 5; ++round) {
    // An account awaiting verification, as registration leaves it; the row holds the digest of
    // the mailed token.
    std::string token = *auth::RandomHex(32);
    model::Customer pending;
    pending.Email = "pending-" + std::to_string(round) + "@fleet.test";
    pending.Password = *auth::HashPassword("PendingPassword1", 4);
    pending.FirstName = "Ala";
    pending.LastName = "Kot";
    pending.EmailVerificationToken = auth::AuthService::hashToken(token);
    pending.EmailVerificationExpires = SystemNow() + std::chrono::hours(1);
    ASSERT_TRUE(RunSync(auth::AccountsStore(db().pool()).Insert(pending, SystemNow())));

    std::string body = boost::json::serialize(boost::json::object{{"token", token}});
    HttpResult winner = expectHonouredOnce(
        [&](int i) {
          return HttpCall(ports_[i], "POST", std::string(kAuth) + "/complete-registration",
                          {{"Content-Type", "application/json"}}, body);
        },
        201, round);
    EXPECT_FALSE(cookieValue(winner, "refresh_token").empty());
  }
}

TEST_F(FleetSingleUseTest, ASaveUnderOneIfMatchTagOnTwoInstancesAtOnceIsTakenOnce) {
  HttpResult session = signIn();
  boost::json::value signedIn = boost::json::parse(session.body);
  std::string bearer = "Bearer " + std::string(signedIn.at("access_token").as_string());
  for (int round = 0; round < 5; ++round) {
    HttpResult read = HttpCall(ports_[0], "GET", productTarget("get-product-description"),
                               {{"Authorization", bearer}});
    ASSERT_EQ(read.status, 200) << read.body;
    std::string tag = read.header("ETag");
    ASSERT_FALSE(tag.empty());
    expectHonouredOnce(
        [&](int i) {
          std::string name = "fleet round " + std::to_string(round) + " on " + std::to_string(i);
          return HttpCall(ports_[i], "POST", productTarget("save-product-description"),
                          {{"Authorization", bearer},
                           {"Content-Type", "application/json"},
                           {"If-Match", tag}},
                          boost::json::serialize(boost::json::object{{"name", name}}));
        },
        200, round);
  }
}

}  // namespace
}  // namespace qel::test
