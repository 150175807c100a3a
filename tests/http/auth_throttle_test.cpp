// The limits of the account endpoints in process over the real route registration and the test
// MariaDB: failed sign-ins per account and client address (growing waits), per known device,
// per client address and per account, the trusted-proxy rule, and the per-address limits of
// registration, reset requests and completion. Without the language
// middleware the message is its key.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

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

  std::uint64_t addCustomer(const std::string& email, int cost = 4) {
    model::Customer c;
    c.Email = email;
    c.Password = *auth::HashPassword(kPassword, cost);
    c.FirstName = "Ada";
    c.LastName = "Lovelace";
    c.EmailVerified = true;
    c.Lang = "pl";
    EXPECT_TRUE(RunSync(auth::AccountsStore(db().pool()).Insert(c, SystemNow())));
    return c.ID;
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

// Beyond the failures one account may have from one address, each further failure doubles
// the wait (1 s, 2 s ...); the refusal comes before any password is compared, and it holds
// that pair only: the same account from elsewhere and other accounts from here are served.
TEST_F(AuthThrottleTest, BeyondThePairLimitTheWaitGrowsAndNoPasswordIsCompared) {
  cfg_.Throttle.LoginAccountLimit = 3;
  addCustomer("ada@example.com", 12);  // a slow hash: a comparison would show in the time
  addCustomer("bob@example.com");
  auto fastestCompared = std::chrono::steady_clock::duration::max();
  for (int i = 0; i < 3; ++i) {
    auto start = std::chrono::steady_clock::now();
    auto res = server().call(login("ada@example.com", "WrongPassword1"));
    fastestCompared = std::min(fastestCompared, std::chrono::steady_clock::now() - start);
    EXPECT_EQ(res.status, 401) << i;
  }
  // Even the right password, and the address in other ASCII case. The fastest of a few
  // refusals is compared, so one stalled by a busy machine does not count; a comparison would
  // make every one of them slow.
  for (const char* email : {"ada@example.com", "ADA@Example.com"}) {
    auto fastest = std::chrono::steady_clock::duration::max();
    for (int i = 0; i < 3; ++i) {
      auto start = std::chrono::steady_clock::now();
      auto res = server().call(login(email, kPassword));
      fastest = std::min(fastest, std::chrono::steady_clock::now() - start);
      expectTooMany(res, 1, email);
    }
    EXPECT_LT(fastest * 3, fastestCompared) << email << ": a password comparison ran";
  }
  EXPECT_EQ(server().call(login("bob@example.com", kPassword)).status, 200);
  EXPECT_EQ(server().call(login("ada@example.com", kPassword, "203.0.113.9")).status, 200);

  // Once the wait is over, one more guess; after it the wait is twice as long.
  std::this_thread::sleep_for(1100ms);
  EXPECT_EQ(server().call(login("ada@example.com", "WrongPassword1")).status, 401);
  auto refused = server().call(login("ada@example.com", kPassword));
  expectTooMany(refused, 2, "after the fourth failure");
  EXPECT_EQ(test::Header(refused, "Retry-After"), "2");
}

TEST_F(AuthThrottleTest, ASuccessForgivesThePairsFailures) {
  cfg_.Throttle.LoginAccountLimit = 3;
  addCustomer("ada@example.com");
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(server().call(login("ada@example.com", "WrongPassword1")).status, 401);
  }
  EXPECT_EQ(server().call(login("ada@example.com", kPassword)).status, 200);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(server().call(login("ada@example.com", "WrongPassword1")).status, 401) << i;
  }
  expectTooMany(server().call(login("ada@example.com", kPassword)), 1, "fourth");
}

// The attack on the owner: guesses from one address, under every spelling the column's
// collation would take for the owner's address, with the limits at their defaults. The owner
// signs in from another address; the guesser is held back.
TEST_F(AuthThrottleTest, GuessesFromOneAddressNeverLockTheOwnerOut) {
  cfg_.Throttle.LoginAccountLimit = 10;
  cfg_.Throttle.LoginAddressLimit = 100;
  cfg_.Throttle.LoginAccountCap = 100;
  cfg_.Throttle.LoginAccountCapWindow = 1h;
  addCustomer("editor@example.com");
  // Each spelling with the one the guesser tries after its ten: ASCII case is the same
  // account, the look-alikes are addresses of their own.
  const std::pair<const char*, const char*> spellings[] = {
      {"editor@example.com", "EDITOR@example.com"},
      {"\u00E9d\u00EEtor@example.com", "\u00E9d\u00EEtor@example.com"},
      {"ed\u200Bitor@example.com", "ed\u200Bitor@example.com"},
      {"edi\u00ADtor@example.com", "edi\u00ADtor@example.com"}};
  for (const auto& [email, next] : spellings) {
    for (int i = 0; i < 10; ++i) {
      auto res = server().call(login(email, "WrongPassword1"));
      EXPECT_EQ(res.status, 401) << email << " " << i << ": " << res.body;
    }
    expectTooMany(server().call(login(next, kPassword)), 1, next);
  }
  EXPECT_EQ(server().call(login("editor@example.com", kPassword, "203.0.113.5")).status, 200);
}

// A browser that signed in before carries a device cookie: the cap on the account's failures
// from everywhere does not hold it, though it holds every unknown browser; its own failures
// still slow it down, so a stolen cookie is no licence to guess.
TEST_F(AuthThrottleTest, AKnownDeviceIsServedDespiteTheAccountCap) {
  cfg_.Throttle.LoginAccountLimit = 3;
  cfg_.Throttle.LoginAccountCap = 5;
  cfg_.Throttle.LoginAccountCapWindow = 1h;
  std::uint64_t id = addCustomer("ada@example.com");
  std::uint64_t otherID = addCustomer("bob@example.com");
  const std::string name = "known_device_" + std::to_string(id);

  auto first = server().call(login("ada@example.com", kPassword, "198.51.100.50"));
  ASSERT_EQ(first.status, 200) << first.body;
  std::string line = test::SetCookieLine(first, name);
  ASSERT_FALSE(line.empty()) << "no device cookie";
  for (const char* attribute : {"; HttpOnly", "; SameSite=Lax", "; Path=/api/v1/public/auth/login"}) {
    EXPECT_NE(line.find(attribute), std::string::npos) << line;
  }
  std::string value = line.substr(name.size() + 1, line.find(';') - name.size() - 1);
  auto bobs = server().call(login("bob@example.com", kPassword, "198.51.100.50"));
  std::string bobsLine = test::SetCookieLine(bobs, "known_device_" + std::to_string(otherID));
  std::string bobsValue = bobsLine.substr(bobsLine.find('=') + 1,
                                          bobsLine.find(';') - bobsLine.find('=') - 1);

  for (int i = 0; i < 5; ++i) {  // five addresses, one guess each: the cap is full
    std::string ip = "192.0.2." + std::to_string(10 + i);
    EXPECT_EQ(server().call(login("ada@example.com", "WrongPassword1", ip)).status, 401) << i;
  }
  expectTooMany(server().call(login("ada@example.com", kPassword, "192.0.2.99")), 3600,
                "an unknown browser");
  std::string altered = value;
  altered[0] = altered[0] == 'a' ? 'b' : 'a';
  for (const std::string& forged : {altered, bobsValue}) {
    expectTooMany(server().call(login("ada@example.com", kPassword, "192.0.2.99").cookie(name, forged)),
                  3600, "a cookie not issued for this account");
  }
  for (const char* ip : {"198.51.100.50", "192.0.2.10"}) {
    auto res = server().call(login("ada@example.com", kPassword, ip).cookie(name, value));
    EXPECT_EQ(res.status, 200) << ip << ": " << res.body;
  }

  for (int i = 0; i < 3; ++i) {
    auto res = server().call(login("ada@example.com", "WrongPassword1").cookie(name, value));
    EXPECT_EQ(res.status, 401) << i;
  }
  expectTooMany(server().call(login("ada@example.com", kPassword).cookie(name, value)), 1,
                "the device's own failures");
}

// Addresses with and without an account meet the same limits with the same answers.
TEST_F(AuthThrottleTest, AnAddressWithoutAnAccountIsAnsweredAlike) {
  cfg_.Throttle.LoginAccountLimit = 2;
  cfg_.Throttle.LoginAccountCap = 100;
  cfg_.Throttle.LoginAccountCapWindow = 1h;
  addCustomer("ada@example.com");
  std::vector<std::string> answers[2];
  const char* emails[] = {"ada@example.com", "nobody@example.com"};
  for (int e = 0; e < 2; ++e) {
    for (int i = 0; i < 3; ++i) {
      auto res = server().call(login(emails[e], "WrongPassword1"));
      answers[e].push_back(std::to_string(res.status) + " " + test::Header(res, "Retry-After") +
                           " " + res.body);
    }
  }
  EXPECT_EQ(answers[0], answers[1]);
  EXPECT_EQ(answers[0].back().substr(0, 6), "429 1 ");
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
  Instance other(cfg_, db().pool());
  EXPECT_EQ(server().call(login("ada@example.com", "WrongPassword1")).status, 401);
  EXPECT_EQ(other.call(login("ada@example.com", "WrongPassword1")).status, 401);
  expectTooMany(server().call(login("ada@example.com", kPassword)), 1, "first instance");
  expectTooMany(other.call(login("ada@example.com", kPassword)), 1, "second instance");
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
