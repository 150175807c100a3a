// The limits of the account endpoints in process over the real route registration and the test
// MariaDB: failed sign-ins per account and per client address, the trusted-proxy rule, and the
// per-address limits of registration, reset requests and completion. Without the language
// middleware the message is its key.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <chrono>
#include <string>

#include "api/routes.hpp"
#include "auth/accounts_store.hpp"
#include "auth/password_hash.hpp"
#include "model/customer_row.hpp"
#include "support/endpoint_services.hpp"
#include "support/http_call.hpp"
#include "support/test_db.hpp"

namespace qel::api {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;
using test::CallRouter;
using test::Req;

constexpr std::string_view kPassword = "Password123";
constexpr std::string_view kAuth = "/api/v1/public/auth";

std::string path(std::string_view rest) { return std::string(kAuth) + std::string(rest); }

// Gives a marker text when there is no error member, so a failed comparison shows that instead of
// breaking off.
std::string errorOf(const http::Response& res) {
  json::value body = test::JsonBody(res);
  if (!body.is_object() || !body.as_object().contains("error")) return "<no error member>";
  return std::string(body.at("error").as_string());
}

// One instance of the auth routes over the suite's database.
class Instance {
 public:
  // Services and router belong to the instance while the pool comes from the caller, so two
  // instances act like two servers over one database.
  Instance(const config::Config& cfg, db::Pool& pool) : env_(cfg, pool) {
    http::Group auth = router_.group("/api/v1/public/auth");
    AuthHandlerRoutes(auth, env_.services());
  }
  http::Response call(const Req& r) { return CallRouter(router_, r); }

 private:
  // Declared before the router so that it is destroyed after it, since the routes were registered
  // with these services.
  test::EndpointServices env_;
  http::Router router_;
};

// A test first sets its limits in cfg_ and then sends requests through server(), which builds the
// instance on first use. Limits that a test leaves alone keep their defaults.
class AuthThrottleTest : public testing::DbTest {
 protected:
  void SetUp() override {
    testing::DbTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // Attempt windows are stored in the database, and the tests share addresses and accounts, so
    // counts left by one test would make the next one answer 429 too early.
    ASSERT_TRUE(
        db().exec("DELETE FROM qel_refresh_tokens; DELETE FROM qel_customers; "
                  "DELETE FROM qel_attempt_windows;"));
    cfg_.Auth.JWTSecret = "throttle-test-secret";
    cfg_.Auth.JWTExpiration = 900;
    cfg_.Auth.RefreshExpiration = 86400;
    // Only the lengths of the windows are set here. They give the upper bounds for Retry-After:
    // 900 seconds for sign-ins and 3600 for the other flows.
    cfg_.Throttle.LoginWindow = 15min;
    cfg_.Throttle.AccountFlowWindow = 1h;
  }

  // Built late because the test body changes cfg_ after SetUp. Limits have to be set before the
  // first call.
  Instance& server() {
    if (!server_) server_ = std::make_unique<Instance>(cfg_, db().pool());
    return *server_;
  }

  void addCustomer(const std::string& email, int cost = 4) {
    model::Customer c;
    c.Email = email;
    c.Password = *auth::HashPassword(kPassword, cost);
    c.FirstName = "Ada";
    c.LastName = "Lovelace";
    c.EmailVerified = true;
    c.Lang = "pl";
    ASSERT_TRUE(RunSync(auth::AccountsStore(db().pool()).Insert(c, SystemNow())));
  }

  // Calls share one client address unless a test passes another, so failures on different accounts
  // add up in the same address window.
  static Req login(const std::string& email, std::string_view password,
                   std::string ip = "198.51.100.1") {
    return Req("POST", path("/login"))
        .json(json::serialize(json::object{{"email", email}, {"password", password}}))
        .ip(std::move(ip));
  }

  // The wait must be at least one second, as 0 would invite an immediate retry, and no longer than
  // the whole window.
  static void expectTooMany(const http::Response& res, std::int64_t atMostSeconds,
                            const std::string& what) {
    EXPECT_EQ(res.status, 429) << what << ": " << res.body;
    EXPECT_EQ(errorOf(res), "error.err_too_many_attempts") << what;
    std::string retry = test::Header(res, "Retry-After");
    // Stops here when the header is missing, because stoll throws on an empty string.
    ASSERT_FALSE(retry.empty()) << what;
    std::int64_t seconds = std::stoll(retry);
    EXPECT_GE(seconds, 1) << what;
    EXPECT_LE(seconds, atMostSeconds) << what;
  }

  config::Config cfg_;
  std::unique_ptr<Instance> server_;
};

TEST_F(AuthThrottleTest, AFullAccountWindowAnswers429BeforeAnyPasswordIsCompared) {
  cfg_.Throttle.LoginAccountLimit = 3;
  addCustomer("ada@example.com", 12);  // a slow hash: a comparison would show in the time
  addCustomer("bob@example.com");
  // Starts at the largest value so that the first measurement replaces it.
  auto fastestCompared = std::chrono::steady_clock::duration::max();
  for (int i = 0; i < 3; ++i) {
    auto start = std::chrono::steady_clock::now();
    auto res = server().call(login("ada@example.com", "WrongPassword1"));
    // Keeps the quickest of the three real comparisons, the strictest yardstick for the refusals
    // below.
    fastestCompared = std::min(fastestCompared, std::chrono::steady_clock::now() - start);
    EXPECT_EQ(res.status, 401) << i;
  }
  // Even the right password, and another spelling the database matches to the same account.
  // The fastest of a few refusals is compared, so one stalled by a busy machine does not count;
  // a comparison would make every one of them slow.
  for (const char* email : {"ada@example.com", "ADA@Example.com"}) {
    auto fastest = std::chrono::steady_clock::duration::max();
    for (int i = 0; i < 3; ++i) {
      auto start = std::chrono::steady_clock::now();
      auto res = server().call(login(email, kPassword));
      fastest = std::min(fastest, std::chrono::steady_clock::now() - start);
      expectTooMany(res, 15 * 60, email);
    }
    // A refusal must take less than a third of a comparison: if the quickest comparison took 240
    // ms, the quickest refusal has to stay under 80 ms.
    EXPECT_LT(fastest * 3, fastestCompared) << email << ": a password comparison ran";
  }
  // Other accounts from the same address are not affected.
  EXPECT_EQ(server().call(login("bob@example.com", kPassword)).status, 200);
}

TEST_F(AuthThrottleTest, ASuccessfulSignInEmptiesTheAccountsCounter) {
  cfg_.Throttle.LoginAccountLimit = 3;
  addCustomer("ada@example.com");
  // Two failures stay one short of the limit, so the right password is still let in.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(server().call(login("ada@example.com", "WrongPassword1")).status, 401);
  }
  EXPECT_EQ(server().call(login("ada@example.com", kPassword)).status, 200);
  // All three can answer 401 only if the success set the count back to zero. With the earlier two
  // still counted, the second of these would already get 429.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(server().call(login("ada@example.com", "WrongPassword1")).status, 401) << i;
  }
  expectTooMany(server().call(login("ada@example.com", kPassword)), 15 * 60, "fourth");
}

TEST_F(AuthThrottleTest, TheAddressWindowCountsFailuresAcrossAccountsButNotSuccesses) {
  cfg_.Throttle.LoginAddressLimit = 2;
  addCustomer("ada@example.com");
  // Four successes under a limit of two show that only failures are counted.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(server().call(login("ada@example.com", kPassword)).status, 200) << i;
  }
  EXPECT_EQ(server().call(login("ada@example.com", "WrongPassword1")).status, 401);
  // An address without an account counts as a failure too, and this one fills the window of two.
  EXPECT_EQ(server().call(login("nobody@example.com", kPassword)).status, 401);
  expectTooMany(server().call(login("ada@example.com", kPassword)), 15 * 60, "full");
  // This account was never tried before; it is refused because of the client address alone.
  expectTooMany(server().call(login("else@example.com", kPassword)), 15 * 60, "any account");
  EXPECT_EQ(server().call(login("ada@example.com", kPassword, "198.51.100.2")).status, 200);
}

TEST_F(AuthThrottleTest, ForwardedForCountsOnlyBehindATrustedProxy) {
  cfg_.Throttle.LoginAddressLimit = 1;
  cfg_.Throttle.TrustedProxies = {"10.0.0.0/8"};
  auto viaProxy = [&](std::string forwarded, std::string peer = "10.0.0.1") {
    return server().call(login("nobody@example.com", "WrongPassword1", std::move(peer))
                             .header("X-Forwarded-For", std::move(forwarded)));
  };
  EXPECT_EQ(viaProxy("198.51.100.7").status, 401);
  expectTooMany(viaProxy("198.51.100.7"), 15 * 60, "same client behind the proxy");
  EXPECT_EQ(viaProxy("198.51.100.8").status, 401);  // another client of the same proxy
  // A client forging the header itself is counted by its own address.
  EXPECT_EQ(viaProxy("198.51.100.9", "203.0.113.1").status, 401);
  // A new forwarded address opens no new window here, because both calls count against the peer
  // 203.0.113.1.
  expectTooMany(viaProxy("198.51.100.10", "203.0.113.1"), 15 * 60, "forged header");
}

TEST_F(AuthThrottleTest, InstancesShareTheirCounters) {
  cfg_.Throttle.LoginAccountLimit = 2;
  addCustomer("ada@example.com");
  // Has its own services and router but the same pool, like a second server process beside the
  // first.
  Instance other(cfg_, db().pool());
  EXPECT_EQ(server().call(login("ada@example.com", "WrongPassword1")).status, 401);
  // Each instance sees one failure, so the limit of two is reached only because the count is kept
  // in the database.
  EXPECT_EQ(other.call(login("ada@example.com", "WrongPassword1")).status, 401);
  expectTooMany(server().call(login("ada@example.com", kPassword)), 15 * 60, "first instance");
  expectTooMany(other.call(login("ada@example.com", kPassword)), 15 * 60, "second instance");
}

TEST_F(AuthThrottleTest, AccountFlowsAreLimitedPerAddress) {
  cfg_.Throttle.RegisterLimit = 2;
  cfg_.Throttle.ForgotPasswordLimit = 2;
  cfg_.Throttle.CompleteRegistrationLimit = 2;
  struct Flow {
    const char* name;
    // Takes a running number so that registration can use a new email each time; the other flows
    // ignore it.
    std::function<Req(int)> request;
    int status;  // the answer while within the limit
  };
  // The last flow answers 400 to its token, which shows that a failed request uses up the limit
  // just as a successful one does.
  const Flow flows[] = {
      {"register",
       [](int i) {
         return Req("POST", path("/register"))
             .json(json::serialize(json::object{{"email", "new" + std::to_string(i) + "@ex.com"},
                                                {"password", "Zaq1Xsw2Cde3"},
                                                {"confirm_password", "Zaq1Xsw2Cde3"},
                                                {"first_name", "Ala"},
                                                {"last_name", "Kot"}}));
       },
       201},
      {"forgot-password",
       [](int) {
         return Req("POST", path("/forgot-password")).json(R"({"email":"nobody@ex.com"})");
       },
       200},
      {"complete-registration",
       [](int) {
         return Req("POST", path("/complete-registration"))
             .json(R"({"token":")" + std::string(64, 'a') + R"("})");
       },
       400},
  };
  // Runs on across the flows and never repeats, so no registration fails because its email is
  // already taken.
  int n = 0;
  for (const Flow& f : flows) {
    for (int i = 0; i < 2; ++i) {
      auto res = server().call(f.request(++n).ip("198.51.100.1"));
      EXPECT_EQ(res.status, f.status) << f.name << " " << i << ": " << res.body;
    }
    // The third request from one address goes over the limit of two. The next flow starts from the
    // same address and is admitted again, so each flow has its own count.
    expectTooMany(server().call(f.request(++n).ip("198.51.100.1")), 3600, f.name);
    EXPECT_EQ(server().call(f.request(++n).ip("198.51.100.2")).status, f.status) << f.name;
  }
}

TEST_F(AuthThrottleTest, WithoutLimitsNothingIsCounted) {
  addCustomer("ada@example.com");
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(server().call(login("ada@example.com", "WrongPassword1")).status, 401) << i;
  }
  // Looks into the table itself: without a limit attempts are not even recorded, rather than
  // recorded and ignored.
  auto rows = db().pool().queryOne("SELECT COUNT(*) FROM qel_attempt_windows");
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->i64(0), 0);
}

}  // namespace
}  // namespace qel::api
