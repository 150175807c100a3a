// AuthService against the real MariaDB: password sign-in, refresh-token rotation and
// revocation, user lookup, and two refreshes racing for one token.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "auth/accounts_store.hpp"
#include "auth/auth_service.hpp"
#include "auth/password_hash.hpp"
#include "core/client_errors.hpp"
#include "i18n/lang_service.hpp"
#include "i18n/langs_repo.hpp"
#include "model/customer_row.hpp"
#include "support/test_db.hpp"

namespace qel::auth {
namespace {

using std::chrono::seconds;
// The password addCustomer hashes into an account unless its edit replaces the hash, so a login
// with this value fails only because of the account's state or its stored hash.
constexpr std::string_view kPassword = "Password123";

// Fixture that gives each test its own AuthService on emptied token and customer tables, with a
// clock that moves only through advance(). Member order matters: members are destroyed in reverse,
// so service_ goes first, before the language objects, the lanes and the clock state it was built
// with.
class AuthServiceTest : public testing::DbTest {
 protected:
  void SetUp() override {
    testing::DbTest::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function, so it has to be
    // checked here before db() is used.
    if (IsSkipped() || HasFatalFailure()) return;
    // The configuration is filled in before the service is built from it. Both lifetimes are in
    // seconds, and the tests count on them: 900 for the access token, 3600 for the refresh token.
    cfg_.Auth.JWTSecret = "integration-secret";
    cfg_.Auth.JWTExpiration = 900;
    cfg_.Auth.RefreshExpiration = 3600;
    // Whole milliseconds, because tests compare now() for equality with times read back from the
    // database, and a finer fraction could be lost on the way.
    now_ = std::chrono::floor<std::chrono::milliseconds>(SystemNow());
    repo_ = std::make_unique<i18n::LangsRepo>(db().pool());
    langs_ = std::make_unique<i18n::LangService>(*repo_);
    // The service gets a clock that calls back into the fixture, so an advance() in a test is seen
    // by its next call without any real waiting.
    service_ = std::make_unique<AuthService>(cfg_, db().pool(), *langs_, lanes(),
                                             [this] { return now(); });
    // Runs after the service is built, because its constructor creates the token table if it is
    // missing; the DELETE then finds a table even when an earlier test dropped it.
    ASSERT_TRUE(db().exec("DELETE FROM qel_refresh_tokens; DELETE FROM qel_customers;"));
  }

  // Locked because the service may ask for the time from several threads at once, as in the racing
  // refreshes; advance() takes the same mutex.
  Time now() {
    std::lock_guard lock(mu_);
    return now_;
  }
  void advance(std::chrono::seconds d) {
    std::lock_guard lock(mu_);
    now_ += d;
  }

  // An account that can sign in, changed by `edit` before it is stored.
  model::Customer addCustomer(std::string email, void (*edit)(model::Customer&) = nullptr) {
    // Starts from an account that passes every sign-in check, so a test's edit introduces just the
    // one condition it is about.
    model::Customer c;
    c.Email = std::move(email);
    c.Password = *HashPassword(kPassword, 4);  // cost 4: the cost is read from the hash
    c.FirstName = "Ada";
    c.LastName = "Lovelace";
    c.IsActive = true;
    c.EmailVerified = true;
    c.Lang = "pl";
    c.Role = "admin";
    // Runs after all the defaults, so it can override any of them. It is a plain function pointer,
    // so only lambdas without captures fit.
    if (edit) edit(c);
    // Read before the insert, which writes to c: the new ID is taken from it below and by the
    // callers, and the active flag may not come back as it was.
    bool active = c.IsActive;
    EXPECT_TRUE(RunSync(auth::AccountsStore(db().pool()).Insert(c, now())));
    if (!active) {  // the insert default turns false into true
      c.IsActive = false;
      EXPECT_TRUE(db().exec("UPDATE qel_customers SET is_active = 0 WHERE id = " +
                            std::to_string(c.ID)));
    }
    return c;
  }

  // Callers read the columns by position: 0 is the customer, 1 the digest, 2 the expiry. A failed
  // query also yields an empty list, but it is recorded as a test failure first, so a check for
  // "no rows" cannot hide it.
  std::vector<db::Row> tokenRows() {
    auto rows = db().pool().query("SELECT customer_id, token_hash, expires_at FROM qel_refresh_tokens");
    EXPECT_TRUE(rows);
    return rows ? *rows : std::vector<db::Row>{};
  }

  Result<TokenPair> login(std::string_view email, std::string_view password) {
    return RunSync(service_->Login(model::LoginRequest{std::string(email), std::string(password)}));
  }

  AuthLanes lanes() { return AuthLanes{bcrypt_, mail_, outgoing_}; }

  config::Config cfg_;
  Lane bcrypt_{"bcrypt", 2, 64};
  Lane mail_{"mail", 1, 16};
  Lane outgoing_{"outgoing", 1, 16};
  // Guards now_.
  std::mutex mu_;
  Time now_;
  std::unique_ptr<i18n::LangsRepo> repo_;
  std::unique_ptr<i18n::LangService> langs_;
  std::unique_ptr<AuthService> service_;
};

// An unknown address and an account without a password cost one bcrypt comparison at the
// cost of real hashes, like a wrong password does: the answer's timing does not tell which
// addresses have accounts.
TEST_F(AuthServiceTest, EveryRefusedPasswordCostsOneComparison) {
  // Uses HashPassword's default cost instead of the fixture's 4. Bcrypt's work doubles with each
  // cost step, so a cheap hash here would make the baseline far too fast to compare the other two
  // probes with.
  addCustomer("real@example.com",
              [](model::Customer& c) { c.Password = *HashPassword(kPassword); });
  addCustomer("google@example.com", [](model::Customer& c) {
    c.Password.clear();
    c.Provider = "google";
  });
  // The three probes take turns, so a burst of load elsewhere on the machine slows all of them
  // alike; the fastest of several rounds is each one's cost. Without the dummy comparison the
  // ratio is about 0.002, far outside the bounds, which only leave room for a busy machine.
  const std::vector<const char*> probes = {"real@example.com", "nobody@example.com",
                                           "google@example.com"};
  // Starts at the largest double so that the first round's time replaces it.
  std::vector<double> best(probes.size(), std::numeric_limits<double>::max());
  for (int round = 0; round < 7; ++round) {
    for (std::size_t i = 0; i < probes.size(); ++i) {
      auto start = std::chrono::steady_clock::now();
      auto r = RunSync(service_->Login({probes[i], "WrongPassword1"}));
      std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
      best[i] = std::min(best[i], took.count());
      EXPECT_TRUE(!r && r.error().is(ErrInvalidCredentials)) << probes[i];
    }
  }
  // Probe 0, the wrong password on a real account, is the baseline. If it takes 0.20 s, a probe at
  // 0.25 s gives 1.25 and passes, while one that skips the comparison and takes 0.0004 s gives
  // 0.002 and fails the lower bound.
  for (std::size_t i = 1; i < probes.size(); ++i) {
    double ratio = best[i] / best[0];
    EXPECT_GT(ratio, 0.33) << probes[i];
    EXPECT_LT(ratio, 3.0) << probes[i];
  }
}

TEST_F(AuthServiceTest, LoginIssuesAPairAndStoresOnlyTheDigest) {
  model::Customer ada = addCustomer("ada@example.com");
  auto pair = login("ada@example.com", kPassword);
  ASSERT_TRUE(pair) << pair.error().text();

  const model::AuthResponse& r = pair->response;
  EXPECT_EQ(r.TokenType, "Bearer");
  EXPECT_EQ(r.ExpiresIn, 900);
  EXPECT_EQ(r.User.UserID, ada.ID);
  EXPECT_EQ(r.User.Email, "ada@example.com");
  // The response leaves Username empty, although the Username claim inside the access token
  // carries the email address, as checked below.
  EXPECT_EQ(r.User.Username, "");
  EXPECT_EQ(r.User.Role, "admin");
  EXPECT_EQ(r.User.Lang, "pl");

  auto claims = service_->ValidateToken(r.AccessToken);
  ASSERT_TRUE(claims) << claims.error().text();
  EXPECT_EQ(claims->UserID, ada.ID);
  EXPECT_EQ(claims->Username, "ada@example.com");
  EXPECT_EQ(claims->CustomerRole, "admin");
  // The held clock has not moved since the login, so issue and expiry times can be checked
  // exactly, in the whole seconds that the claims use.
  EXPECT_EQ(claims->GetIssuedAt(), UnixSeconds(now()));
  EXPECT_EQ(claims->GetExpirationTime(), UnixSeconds(now()) + 900);

  ASSERT_EQ(pair->refreshToken.size(), 64u);
  EXPECT_EQ(pair->refreshToken.find_first_not_of("0123456789abcdef"), std::string::npos);
  auto rows = tokenRows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].u64(0), ada.ID);
  EXPECT_EQ(rows[0].str(1), AuthService::hashToken(pair->refreshToken));
  // The check above would also pass if hashToken returned its input unchanged; this one rules that
  // out.
  EXPECT_NE(rows[0].str(1), pair->refreshToken);
  EXPECT_EQ(rows[0].time(2), now() + seconds(3600));

  auto stored = RunSync(service_->GetUserByID(ada.ID));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->LastLoginAt, now());
}

TEST_F(AuthServiceTest, LoginReportsAccountStateBeforeThePassword) {
  addCustomer("active@example.com");
  addCustomer("inactive@example.com", [](model::Customer& c) { c.IsActive = false; });
  addCustomer("unverified@example.com", [](model::Customer& c) { c.EmailVerified = false; });
  addCustomer("google@example.com", [](model::Customer& c) {
    c.Password.clear();
    c.Provider = "google";
  });
  addCustomer("garbled@example.com", [](model::Customer& c) { c.Password = "$2b$10$garbage"; });
  model::Customer gone = addCustomer("deleted@example.com");
  ASSERT_TRUE(db().exec("UPDATE qel_customers SET deleted_at = NOW(3) WHERE id = " +
                        std::to_string(gone.ID)));

  struct Case {
    std::string email, password;
    const ErrorValue& want;
  };
  // The inactive and unverified accounts are tried with a wrong password too: the state error must
  // win over ErrInvalidCredentials. The account without a password must refuse even an empty one,
  // and a stored hash that cannot be parsed counts as a wrong password, not as an internal error.
  const Case cases[] = {
      {"nobody@example.com", std::string(kPassword), ErrInvalidCredentials},
      {"active@example.com", "wrong", ErrInvalidCredentials},
      {"inactive@example.com", "wrong", ErrUserInactive},
      {"inactive@example.com", std::string(kPassword), ErrUserInactive},
      {"unverified@example.com", "wrong", ErrEmailNotVerified},
      {"google@example.com", "", ErrInvalidCredentials},
      {"google@example.com", std::string(kPassword), ErrInvalidCredentials},
      {"garbled@example.com", std::string(kPassword), ErrInvalidCredentials},
      {"deleted@example.com", std::string(kPassword), ErrInvalidCredentials},
  };
  for (const Case& c : cases) {
    auto r = login(c.email, c.password);
    ASSERT_FALSE(r) << c.email;
    EXPECT_TRUE(r.error().is(c.want)) << c.email << ": " << r.error().text();
  }
  // Nothing was written by the failures.
  EXPECT_TRUE(tokenRows().empty());
  // A refused login must not stamp last_login_at either, which only a successful one sets.
  auto rows = db().pool().query("SELECT COUNT(*) FROM qel_customers WHERE last_login_at IS NOT NULL");
  ASSERT_TRUE(rows);
  EXPECT_EQ((*rows)[0].u64(0), 0u);
}

TEST_F(AuthServiceTest, RefreshRotatesTheToken) {
  addCustomer("ada@example.com");
  auto first = login("ada@example.com", kPassword);
  ASSERT_TRUE(first);

  auto second = RunSync(service_->RefreshToken(first->refreshToken));
  ASSERT_TRUE(second) << second.error().text();
  EXPECT_NE(second->refreshToken, first->refreshToken);
  EXPECT_TRUE(service_->ValidateToken(second->response.AccessToken));
  EXPECT_EQ(second->response.ExpiresIn, 900);
  // Still one row after the refresh: rotation does not add a second live token beside the old one.
  EXPECT_EQ(tokenRows().size(), 1u);

  auto reused = RunSync(service_->RefreshToken(first->refreshToken));
  ASSERT_FALSE(reused);
  EXPECT_TRUE(reused.error().is(ErrInvalidToken));

  // Presenting the used-up first token again did not end the session: its successor still works,
  // once.
  ASSERT_TRUE(RunSync(service_->RefreshToken(second->refreshToken)));
  auto again = RunSync(service_->RefreshToken(second->refreshToken));
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().is(ErrInvalidToken));

  // Has the right length and alphabet but was never issued, and gets the same error as a used
  // token.
  auto unknown = RunSync(service_->RefreshToken(std::string(64, 'a')));
  ASSERT_FALSE(unknown);
  EXPECT_TRUE(unknown.error().is(ErrInvalidToken));
}

TEST_F(AuthServiceTest, AnExpiredRefreshTokenIsDeleted) {
  addCustomer("ada@example.com");
  auto pair = login("ada@example.com", kPassword);
  ASSERT_TRUE(pair);
  // One second past the 3600 s lifetime.
  advance(seconds(3601));
  auto expired = RunSync(service_->RefreshToken(pair->refreshToken));
  ASSERT_FALSE(expired);
  EXPECT_TRUE(expired.error().is(ErrTokenExpired));
  EXPECT_TRUE(tokenRows().empty());
  // The row went with the first refusal, so the same token is now unknown and the error changes
  // from ErrTokenExpired to ErrInvalidToken.
  auto again = RunSync(service_->RefreshToken(pair->refreshToken));
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().is(ErrInvalidToken));
}

TEST_F(AuthServiceTest, RefreshRefusedForTheAccountStateKeepsTheRow) {
  model::Customer ada = addCustomer("ada@example.com");
  auto pair = login("ada@example.com", kPassword);
  ASSERT_TRUE(pair);
  std::string id = std::to_string(ada.ID);

  struct Step {
    std::string sql;
    const ErrorValue& want;
  };
  // The steps build on each other and must run in this order: each one undoes the previous fault
  // while setting its own, so a single condition is at fault each time.
  const Step steps[] = {
      {"UPDATE qel_customers SET is_active = 0 WHERE id = " + id, ErrUserInactive},
      {"UPDATE qel_customers SET is_active = 1, email_verified = 0 WHERE id = " + id,
       ErrEmailNotVerified},
      {"UPDATE qel_customers SET email_verified = 1, deleted_at = NOW(3) WHERE id = " + id,
       ErrUserNotFound},
  };
  for (const Step& s : steps) {
    ASSERT_TRUE(db().exec(s.sql));
    auto r = RunSync(service_->RefreshToken(pair->refreshToken));
    ASSERT_FALSE(r) << s.sql;
    EXPECT_TRUE(r.error().is(s.want)) << s.sql << ": " << r.error().text();
    EXPECT_EQ(tokenRows().size(), 1u) << s.sql;
  }
  // With the last fault undone, the token refused three times still refreshes, which shows that
  // the refusals did not use it up.
  ASSERT_TRUE(db().exec("UPDATE qel_customers SET deleted_at = NULL WHERE id = " + id));
  EXPECT_TRUE(RunSync(service_->RefreshToken(pair->refreshToken)));
}

TEST_F(AuthServiceTest, ConcurrentRefreshesOfOneTokenLetExactlyOneWin) {
  addCustomer("ada@example.com");
  constexpr int kRounds = 5;
  constexpr int kRacers = 8;
  for (int round = 0; round < kRounds; ++round) {
    auto pair = login("ada@example.com", kPassword);
    ASSERT_TRUE(pair);
    std::atomic<int> ready{0};
    std::atomic<int> wins{0};
    std::atomic<int> refusedAsInvalid{0};
    std::vector<std::thread> racers;
    for (int i = 0; i < kRacers; ++i) {
      racers.emplace_back([&] {
        // A start gate: each racer reports in and spins until all eight have, so the refreshes
        // start as close together as possible.
        ready.fetch_add(1);
        while (ready.load() < kRacers) std::this_thread::yield();
        auto r = RunSync(service_->RefreshToken(pair->refreshToken));
        if (r) {
          wins.fetch_add(1);
        } else if (r.error().is(ErrInvalidToken)) {
          refusedAsInvalid.fetch_add(1);
        }
      });
    }
    // The racers hold references to this round's locals, so they must be joined before those go
    // out of scope.
    for (auto& t : racers) t.join();
    EXPECT_EQ(wins.load(), 1) << "round " << round;
    // One win and seven refusals account for all eight racers; a racer that failed with another
    // error, such as a database one, would leave this count short.
    EXPECT_EQ(refusedAsInvalid.load(), kRacers - 1) << "round " << round;
  }
}

TEST_F(AuthServiceTest, RevocationOfOneAndOfAll) {
  model::Customer ada = addCustomer("ada@example.com");
  model::Customer bob = addCustomer("bob@example.com");
  auto a1 = login("ada@example.com", kPassword);
  auto a2 = login("ada@example.com", kPassword);
  auto b1 = login("bob@example.com", kPassword);
  ASSERT_TRUE(a1 && a2 && b1);

  // An empty token and one that was never issued are ignored: the three sessions stay.
  RunSync(service_->RevokeRefreshToken(""));
  RunSync(service_->RevokeRefreshToken(std::string(64, 'f')));
  EXPECT_EQ(tokenRows().size(), 3u);

  // A sign-out uses the refresh token up at once; its row stays, signed out, so the access
  // token already issued lives to its exp.
  RunSync(service_->RevokeRefreshToken(a1->refreshToken));
  EXPECT_EQ(tokenRows().size(), 3u);
  auto signedOut = db().pool().queryOne(
      "SELECT COUNT(*) FROM qel_refresh_tokens WHERE signed_out_at IS NOT NULL AND id = ?",
      {a1->sessionID});
  ASSERT_TRUE(signedOut);
  EXPECT_EQ(signedOut->u64(0), 1u);
  EXPECT_TRUE(RunSync(service_->RefreshToken(a1->refreshToken)).error().is(ErrInvalidToken));

  // Removes both of ada's rows, the signed-out one included, and leaves bob's: three rows become
  // one.
  RunSync(service_->RevokeAllRefreshTokens(ada.ID));
  auto rows = tokenRows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].u64(0), bob.ID);
  EXPECT_TRUE(RunSync(service_->RefreshToken(a2->refreshToken)).error().is(ErrInvalidToken));
  EXPECT_TRUE(RunSync(service_->RefreshToken(b1->refreshToken)));
}

TEST_F(AuthServiceTest, GetUserByIDSkipsDeletedAccounts) {
  model::Customer ada = addCustomer("ada@example.com");
  auto found = RunSync(service_->GetUserByID(ada.ID));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->Email, "ada@example.com");
  EXPECT_EQ(found->FirstName, "Ada");

  ASSERT_TRUE(db().exec("UPDATE qel_customers SET deleted_at = NOW(3) WHERE id = " +
                        std::to_string(ada.ID)));
  auto gone = RunSync(service_->GetUserByID(ada.ID));
  ASSERT_FALSE(gone);
  EXPECT_TRUE(gone.error().is(ErrUserNotFound));
  // SetUp emptied the table and only ada was added, so no account has this ID.
  EXPECT_TRUE(RunSync(service_->GetUserByID(ada.ID + 1000)).error().is(ErrUserNotFound));
}

TEST_F(AuthServiceTest, EmptySecretIssuesAndAcceptsNothing) {
  addCustomer("ada@example.com");
  // A second service on the same database and clock that differs only in its secret.
  config::Config noSecret = cfg_;
  noSecret.Auth.JWTSecret.clear();
  AuthService service(noSecret, db().pool(), *langs_, lanes(), [this] { return now(); });

  auto r = RunSync(service.Login(model::LoginRequest{"ada@example.com", std::string(kPassword)}));
  ASSERT_FALSE(r);
  EXPECT_EQ(FindClientError(r.error()), nullptr);  // an internal error: 500
  // The failed login must not leave a refresh token behind.
  EXPECT_TRUE(tokenRows().empty());

  // Issued by the fixture's service, which has a secret, so a well-formed token is what the other
  // service has to refuse.
  auto issued = login("ada@example.com", kPassword);
  ASSERT_TRUE(issued);
  EXPECT_FALSE(service.ValidateToken(issued->response.AccessToken));
}

TEST_F(AuthServiceTest, AbsurdLifetimesFromTheEnvironmentStayInRange) {
  addCustomer("ada@example.com");
  config::Config huge = cfg_;
  // Added to the current time as it stands, this would overflow a signed 64-bit count, and a
  // wrapped expiry would lie in the past; the checks below want both tokens to be still valid.
  huge.Auth.JWTExpiration = INT64_MAX;
  huge.Auth.RefreshExpiration = INT64_MAX;
  AuthService service(huge, db().pool(), *langs_, lanes(), [this] { return now(); });
  auto pair =
      RunSync(service.Login(model::LoginRequest{"ada@example.com", std::string(kPassword)}));
  ASSERT_TRUE(pair) << pair.error().text();
  auto claims = service.ValidateToken(pair->response.AccessToken);
  ASSERT_TRUE(claims);
  EXPECT_GT(*claims->GetExpirationTime(), UnixSeconds(now()));
  EXPECT_TRUE(RunSync(service.RefreshToken(pair->refreshToken)));
}

TEST_F(AuthServiceTest, ConstructionCreatesTheRefreshTokenTable) {
  // Dropped after SetUp, so the fixture's own service is already built; the login below shows that
  // it works with the table the new instances create.
  ASSERT_TRUE(db().exec("DROP TABLE qel_refresh_tokens"));
  AuthService first(cfg_, db().pool(), *langs_, lanes());
  AuthService second(cfg_, db().pool(), *langs_, lanes());  // repeating it is harmless
  addCustomer("ada@example.com");
  auto pair = login("ada@example.com", kPassword);
  ASSERT_TRUE(pair) << pair.error().text();
  EXPECT_TRUE(RunSync(service_->RefreshToken(pair->refreshToken)));
}

}  // namespace
}  // namespace qel::auth
