// The lanes of the account endpoints through the real program: more registrations than the
// server has I/O threads wait for a mail server that accepted them and then stalls, and more
// sign-ins than I/O threads wait for one bcrypt thread, while /health keeps answering at once;
// a registration over the mail lane's limit is refused 503 with Retry-After in the request's
// language, and the stalled mails all go out once the mail server answers again.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <boost/json.hpp>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/server_db_test.hpp"
#include "support/server_process.hpp"
#include "support/smtp_server.hpp"
#include "support/tcp_relay.hpp"

namespace qel::test {
namespace {

namespace json = boost::json;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// More concurrent requests than the server has I/O threads (one per core): were any of them
// waiting on its I/O thread, /health would find none free.
size_t moreThanIoThreads() { return 2 * std::max(1u, std::thread::hardware_concurrency()) + 2; }

milliseconds elapsedSince(Clock::time_point start) {
  return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
}

milliseconds median(std::vector<milliseconds> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? milliseconds(0) : v[v.size() / 2];
}

class AuthLanesServer : public ServerDbTest {
 protected:
  void TearDown() override {
    if (relay_) relay_->resume();
    if (server_) server_->Terminate();
    ServerDbTest::TearDown();
  }

  // The server with mail going through a relay that accepts connections and forwards nothing.
  void start(std::map<std::string, std::string> extra) {
    relay_ = std::make_unique<TcpRelay>(smtp_.port());
    ASSERT_TRUE(relay_->start());
    relay_->pause();
    port_ = FreePort();
    ServerProcessOptions o = serverOptions(port_, "auth-lanes-server-test-secret-of-32-bytes");
    o.env.insert({{"AUTH_JWT_EXPIRATION", "900"},
                  {"AUTH_REFRESH_EXPIRATION", "86400"},
                  {"EMAIL_ENABLED", "true"},
                  {"EMAIL_SMTP_HOST", "127.0.0.1"},
                  {"EMAIL_SMTP_PORT", std::to_string(relay_->port())},
                  {"EMAIL_SMTP_USER", smtp_.user()},
                  {"EMAIL_SMTP_PASSWORD", smtp_.password()},
                  {"EMAIL_FROM", "no-reply@qel.test"},
                  {"THROTTLE_REGISTER_LIMIT", "0"},
                  {"THROTTLE_LOGIN_ACCOUNT_LIMIT", "0"},
                  {"THROTTLE_LOGIN_ADDRESS_LIMIT", "0"}});
    for (auto& [k, v] : extra) o.env[k] = v;
    server_ = std::make_unique<ServerProcess>(o);
    ASSERT_TRUE(server_->WaitForPort(port_)) << server_->stderrText();
  }

  HttpResult post(std::string_view target, const json::object& body, std::string lang = "en") {
    return HttpCall(port_, "POST", target,
                    {{"Content-Type", "application/json"}, {"Accept-Language", std::move(lang)}},
                    json::serialize(body), std::chrono::seconds(90));
  }

  HttpResult registration(const std::string& email, std::string lang = "en") {
    return post("/api/v1/public/auth/register",
                {{"email", email},
                 {"password", "Zaq1Xsw2Cde3"},
                 {"confirm_password", "Zaq1Xsw2Cde3"},
                 {"first_name", "Ala"},
                 {"last_name", "Kot"}},
                std::move(lang));
  }

  // `rounds` of /health one after the other: every answer's time.
  std::vector<milliseconds> healthLatencies(int rounds) {
    std::vector<milliseconds> out;
    for (int i = 0; i < rounds; ++i) {
      auto start = Clock::now();
      HttpResult r = HttpCall(port_, "GET", "/health", {}, {}, std::chrono::seconds(30));
      out.push_back(elapsedSince(start));
      EXPECT_EQ(r.status, 200) << r.error;
    }
    return out;
  }

  std::uint64_t storedAccounts(std::string_view prefix) {
    auto rows = db().pool().query("SELECT COUNT(*) FROM qel_customers WHERE email LIKE ?",
                                  {std::string(prefix) + "%"});
    return rows && !rows->empty() ? (*rows)[0].u64(0) : 0;
  }

  SmtpServer smtp_;
  std::unique_ptr<TcpRelay> relay_;
  int port_ = 0;
  std::unique_ptr<ServerProcess> server_;
};

TEST_F(AuthLanesServer, AStalledMailServerHoldsNeitherHealthNorTheIoThreads) {
  const size_t stuck = moreThanIoThreads();
  // Two senders, and room in the queue for exactly the rest of the stuck registrations.
  start({{"LANE_MAIL_THREADS", "2"}, {"LANE_MAIL_QUEUE", std::to_string(stuck - 2)}});
  const std::string prefix = "stalled." + std::to_string(::getpid()) + ".";

  std::atomic<int> answered{0};
  std::vector<HttpResult> results(stuck);
  std::vector<std::thread> clients;
  // However the test ends, the mail server answers again and every client is joined.
  struct Finish {
    TcpRelay& relay;
    std::vector<std::thread>& clients;
    ~Finish() {
      relay.resume();
      for (auto& t : clients) {
        if (t.joinable()) t.join();
      }
    }
  } finish{*relay_, clients};
  for (size_t i = 0; i < stuck; ++i) {
    clients.emplace_back([&, i] {
      results[i] = registration(prefix + std::to_string(i) + "@example.com");
      ++answered;
    });
  }
  // Every account is stored before its mail is handed over; a little more for the hand-over.
  auto deadline = Clock::now() + std::chrono::seconds(30);
  while (storedAccounts(prefix) < stuck && Clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(20));
  }
  ASSERT_EQ(storedAccounts(prefix), stuck);
  std::this_thread::sleep_for(milliseconds(300));
  EXPECT_EQ(answered, 0) << "the mail server answers nothing, so no registration can finish";

  std::vector<milliseconds> health = healthLatencies(20);
  EXPECT_LT(*std::max_element(health.begin(), health.end()), milliseconds(1000));
  EXPECT_LT(median(health), milliseconds(100));

  // The lane is full: one more registration is refused at once, in the request's language,
  // and nothing is stored for it.
  auto start = Clock::now();
  HttpResult refused = registration(prefix + "over@example.com", "pl");
  EXPECT_LT(elapsedSince(start), milliseconds(2000));
  EXPECT_EQ(refused.status, 503) << refused.body;
  EXPECT_EQ(refused.header("Retry-After"), "1");
  EXPECT_EQ(json::parse(refused.body).at("error").as_string(),
            "Serwer jest chwilowo przeciążony. Spróbuj ponownie za chwilę.");
  EXPECT_EQ(storedAccounts(prefix + "over@"), 0u);

  // The mail server answers again: every stalled registration finishes and its mail arrives.
  relay_->resume();
  for (auto& t : clients) t.join();
  for (size_t i = 0; i < stuck; ++i) EXPECT_EQ(results[i].status, 201) << i << results[i].body;
  EXPECT_EQ(smtp_.waitForMessages(stuck, std::chrono::seconds(30)).size(), stuck);
}

TEST_F(AuthLanesServer, SignInsWaitingForBcryptDoNotStallHealth) {
  // One bcrypt thread for all of them: the sign-ins queue on the lane, never on an I/O thread.
  start({{"LANE_BCRYPT_THREADS", "1"}, {"LANE_BCRYPT_QUEUE", "512"}});
  const size_t signers = moreThanIoThreads();
  std::atomic<bool> stop{false};
  std::mutex mu;
  std::vector<milliseconds> logins;
  std::vector<std::thread> clients;
  for (size_t i = 0; i < signers; ++i) {
    clients.emplace_back([&] {
      while (!stop) {
        auto start = Clock::now();
        HttpResult r = post("/api/v1/public/auth/login",
                            {{"email", "demo@zoreziva.localhost"}, {"password", "DemoPassword1"}});
        milliseconds took = elapsedSince(start);
        EXPECT_EQ(r.status, 200) << r.body;
        std::lock_guard lock(mu);
        logins.push_back(took);
      }
    });
  }
  std::this_thread::sleep_for(milliseconds(500));  // the lane's queue fills
  std::vector<milliseconds> health = healthLatencies(30);
  stop = true;
  for (auto& t : clients) t.join();

  std::lock_guard lock(mu);
  ASSERT_FALSE(logins.empty());
  // The sign-ins really did wait for each other on the one thread...
  EXPECT_GT(median(logins), milliseconds(300));
  // ...while /health did not wait for any of them.
  EXPECT_LT(*std::max_element(health.begin(), health.end()), milliseconds(1000));
  EXPECT_LT(median(health), milliseconds(100));
  EXPECT_LT(median(health) * 5, median(logins));
}

}  // namespace
}  // namespace qel::test
