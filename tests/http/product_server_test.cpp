// The product description endpoints through the real program: the OpenAI settings come from its
// environment, the real authentication middleware guards the routes, slow model answers do not
// hold up other requests, the limits on translations answer at once (429 per account, 503 for a
// full outgoing lane) without adding threads, and the API key never reaches the logs.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <boost/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_openai.hpp"
#include "support/server_db_test.hpp"
#include "support/server_process.hpp"

namespace qel::test {
namespace {

namespace json = boost::json;

constexpr std::string_view kPD = "/api/v1/restricted/product-description";
constexpr const char* kTranslate =
    "/translate-product-description?productID=1&productShopID=1&productFromLangID=1&"
    "productToLangID=2";
constexpr const char* kDemoEmail = "demo@zoreziva.localhost";
constexpr const char* kSecondEditor = "second-editor@zoreziva.localhost";
constexpr const char* kTooManyTranslations =
    "You already have the most translations running at once. Wait for one to finish.";
constexpr const char* kServerBusy = "The server is busy right now. Please try again in a moment.";

using Timed = std::pair<HttpResult, std::chrono::milliseconds>;

// The answers that have come, once there are `count` of them or `wait` has passed; the calls
// still open stay in `calls`.
std::vector<Timed> takeAnswered(std::vector<std::future<Timed>>& calls, size_t count,
                                std::chrono::milliseconds wait) {
  std::vector<Timed> out;
  auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    for (auto& f : calls) {
      if (f.valid() && f.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
        out.push_back(f.get());
      }
    }
    if (out.size() >= count || std::chrono::steady_clock::now() >= deadline) return out;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::string errorOf(const HttpResult& r) {
  boost::system::error_code ec;
  json::value v = json::parse(r.body, ec);
  if (ec || !v.is_object() || !v.as_object().contains("error")) return "<no error: " + r.body + ">";
  return std::string(v.at("error").as_string());
}

class ProductServerTest : public ServerDbTest {
 protected:
  void SetUp() override {
    ServerDbTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    port_ = FreePort();
    ServerProcessOptions o = serverOptions(port_, "product-server-test-secret");
    o.env.insert({{"AUTH_JWT_EXPIRATION", "900"},
                  {"AUTH_REFRESH_EXPIRATION", "86400"},
                  {"OPENAI_API_KEY", FakeOpenAI::kAPIKey},
                  {"OPENAI_BASE_URL", fake_.baseURL()},
                  {"OPENAI_ORG_ID", "org-server-test"}});
    for (const auto& [key, value] : extraEnv()) o.env[key] = value;
    server_ = std::make_unique<ServerProcess>(o);
    ASSERT_TRUE(server_->WaitForPort(port_)) << server_->stderrText();
    token_ = login(kDemoEmail);
    ASSERT_FALSE(token_.empty());
  }
  void TearDown() override {
    fake_.Release();  // a held model call would keep the server from stopping
    if (server_) server_->Terminate();
    ServerDbTest::TearDown();
  }

  // Settings on top of the common ones, for the fixtures of the limits.
  virtual std::map<std::string, std::string> extraEnv() const { return {}; }

  // The access token of an account with the demo password ("" on failure).
  std::string login(const std::string& email) {
    auto res =
        HttpCall(port_, "POST", "/api/v1/public/auth/login", {{"Content-Type", "application/json"}},
                 R"({"email":")" + email + R"(","password":"DemoPassword1"})");
    EXPECT_EQ(res.status, 200) << res.body;
    if (res.status != 200) return {};
    return std::string(json::parse(res.body).at("access_token").as_string());
  }
  // A second editor with the demo password, so two accounts can translate.
  std::string secondEditorToken() {
    EXPECT_TRUE(db().exec(fmt::format(
        "INSERT IGNORE INTO qel_customers (email, password, first_name, last_name, role, "
        "provider, is_active, email_verified, lang, created_at, updated_at) "
        "SELECT '{}', password, 'Second', 'Editor', 'editor', 'local', 1, 1, lang, NOW(3), "
        "NOW(3) FROM qel_customers WHERE email = '{}'",
        kSecondEditor, kDemoEmail)));
    return login(kSecondEditor);
  }

  HttpResult call(std::string_view method, const std::string& target, std::string body = {}) {
    return callAs(token_, method, target, std::move(body));
  }
  HttpResult callAs(const std::string& token, std::string_view method, const std::string& target,
                    std::string body = {}) {
    return HttpCall(port_, method, target,
                    {{"Authorization", "Bearer " + token},
                     {"Accept-Language", "en"},
                     {"Content-Type", "application/json"}},
                    body, std::chrono::seconds(60));
  }
  // A translation on a thread of its own.
  std::future<HttpResult> translateAside(const std::string& token) {
    return std::async(std::launch::async, [this, token] {
      return callAs(token, "GET", std::string(kPD) + kTranslate);
    });
  }
  // A translation's answer and how long it took.
  Timed timedTranslate(const std::string& token) {
    auto start = std::chrono::steady_clock::now();
    HttpResult r = callAs(token, "GET", std::string(kPD) + kTranslate);
    return {r, std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - start)};
  }
  std::future<Timed> timedTranslateAside(const std::string& token) {
    return std::async(std::launch::async, [this, token] { return timedTranslate(token); });
  }

  FakeOpenAI fake_;
  int port_ = 0;
  std::unique_ptr<ServerProcess> server_;
  std::string token_;
};

TEST_F(ProductServerTest, EndpointsNeedASignedInUser) {
  auto res = HttpCall(port_, "GET",
                      std::string(kPD) +
                          "/get-product-description?productID=1&productShopID=1&productLangID=1");
  EXPECT_EQ(res.status, 401) << res.body;
  EXPECT_TRUE(fake_.requests().empty());
}

TEST_F(ProductServerTest, SaveReadAndTranslate) {
  auto saved = call("POST",
                    std::string(kPD) +
                        "/save-product-description?productID=1&productShopID=1&productLangID=1",
                    R"({"name":"Kubek z serwera"})");
  ASSERT_EQ(saved.status, 200) << saved.body;
  auto read = call("GET", std::string(kPD) +
                              "/get-product-description?productID=1&productShopID=1&productLangID=1");
  ASSERT_EQ(read.status, 200) << read.body;
  EXPECT_EQ(json::parse(read.body).at("name").as_string(), "Kubek z serwera");

  auto tr = call("GET", std::string(kPD) +
                            "/translate-product-description?productID=1&productShopID=1&"
                            "productFromLangID=1&productToLangID=2");
  ASSERT_EQ(tr.status, 200) << tr.body;
  json::value v = json::parse(tr.body);
  EXPECT_EQ(v.at("name").as_string(), "[en] Kubek z serwera");
  EXPECT_EQ(v.at("lang_id").to_number<int>(), 1);
  auto requests = fake_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].organization, "org-server-test");
}

// One account may run many translations here, so the lanes' own limits show.
class ManyTranslationsServerTest : public ProductServerTest {
 protected:
  std::map<std::string, std::string> extraEnv() const override {
    return {{"TRANSLATE_PER_ACCOUNT_LIMIT", "1000"},
            {"LANE_OUTGOING_THREADS", "32"},
            {"LANE_OUTGOING_QUEUE", "100"}};
  }
};

// Slow model answers tie up only their own requests.
TEST_F(ManyTranslationsServerTest, SlowTranslationsDoNotHoldUpOtherRequests) {
  fake_.SetDelay(std::chrono::milliseconds(1500));
  constexpr int kN = 32;
  std::atomic<int> ok{0};
  std::vector<std::thread> threads;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kN; ++i) {
    threads.emplace_back([&] {
      auto r = call("GET", std::string(kPD) +
                               "/translate-product-description?productID=1&productShopID=1&"
                               "productFromLangID=1&productToLangID=2");
      if (r.status == 200) ++ok;
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  auto before = std::chrono::steady_clock::now();
  auto health = HttpCall(port_, "GET", "/health");
  auto healthTime = std::chrono::steady_clock::now() - before;
  for (auto& t : threads) t.join();
  EXPECT_EQ(health.status, 200);
  EXPECT_LT(healthTime, std::chrono::milliseconds(500));
  EXPECT_EQ(ok.load(), kN);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4000));
}

// The fifth translation of one account is refused at once while its four are held by the model;
// another account's goes through.
TEST_F(ProductServerTest, OneAccountRunsAtMostFourTranslations) {
  std::string other = secondEditorToken();
  ASSERT_FALSE(other.empty());
  fake_.Hold();
  std::vector<std::future<HttpResult>> held;
  ReleaseAtExit release{fake_};
  for (int i = 0; i < 4; ++i) held.push_back(translateAside(token_));
  ASSERT_TRUE(fake_.WaitForRequests(4));

  auto [over, took] = timedTranslate(token_);
  EXPECT_EQ(over.status, 429) << over.body;
  EXPECT_EQ(errorOf(over), kTooManyTranslations);
  EXPECT_EQ(over.header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(over.header("Retry-After"), "5");
  EXPECT_LT(took, std::chrono::milliseconds(1000));

  held.push_back(translateAside(other));
  EXPECT_TRUE(fake_.WaitForRequests(5)) << "the other account's translation reaches the model";
  EXPECT_EQ(fake_.requests().size(), 5u);

  fake_.Release();
  for (auto& f : held) EXPECT_EQ(f.get().status, 200);
  EXPECT_EQ(timedTranslate(token_).first.status, 200) << "the slots are free again";
}

// Two lane threads and one place in the queue: of six translations two reach the model, one
// waits, and three are answered 503 with Retry-After at once.
class SmallOutgoingLaneServerTest : public ProductServerTest {
 protected:
  std::map<std::string, std::string> extraEnv() const override {
    return {{"TRANSLATE_PER_ACCOUNT_LIMIT", "100"},
            {"LANE_OUTGOING_THREADS", "2"},
            {"LANE_OUTGOING_QUEUE", "1"}};
  }
};

TEST_F(SmallOutgoingLaneServerTest, AFullOutgoingLaneAnswers503AtOnce) {
  fake_.Hold();
  std::vector<std::future<Timed>> calls;
  ReleaseAtExit release{fake_};
  for (int i = 0; i < 6; ++i) calls.push_back(timedTranslateAside(token_));
  ASSERT_TRUE(fake_.WaitForRequests(2));
  std::vector<Timed> refused = takeAnswered(calls, 3, std::chrono::seconds(10));
  ASSERT_EQ(refused.size(), 3u);
  for (const auto& [r, took] : refused) {
    EXPECT_EQ(r.status, 503) << r.body;
    EXPECT_EQ(errorOf(r), kServerBusy);
    EXPECT_EQ(r.header("Retry-After"), "1");
    EXPECT_LT(took, std::chrono::milliseconds(1000));
  }
  EXPECT_EQ(fake_.requests().size(), 2u);

  fake_.Release();
  std::vector<Timed> rest = takeAnswered(calls, 3, std::chrono::seconds(20));
  ASSERT_EQ(rest.size(), 3u);
  for (const auto& [r, took] : rest) EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(fake_.requests().size(), 3u);
}

// 150 translations against a model that never answers: the lane's 32 threads call it, 100 wait
// in its queue, 18 are refused at once; meanwhile /health answers promptly and the server has
// no more threads than before.
TEST_F(ManyTranslationsServerTest, HeldTranslationsNeitherDelayHealthNorAddThreads) {
  ASSERT_EQ(call("GET", std::string(kPD) + kTranslate).status, 200);  // warm: one call made
  int before = server_->threadCount();
  ASSERT_GT(before, 0);

  fake_.Hold();
  constexpr size_t kCalls = 150;
  constexpr size_t kRunning = 32;
  constexpr size_t kHeld = kRunning + 100;
  std::vector<std::future<Timed>> calls;
  ReleaseAtExit release{fake_};
  for (size_t i = 0; i < kCalls; ++i) calls.push_back(timedTranslateAside(token_));
  // 150 clients at once on a loaded two-core machine under the sanitizers take their time to
  // arrive; the held calls wait until Release, so any bound below that shows the refusals and
  // /health never wait for them.
  ASSERT_TRUE(fake_.WaitForRequests(1 + kRunning, std::chrono::seconds(60)));
  std::vector<Timed> refused = takeAnswered(calls, kCalls - kHeld, std::chrono::seconds(60));
  ASSERT_EQ(refused.size(), kCalls - kHeld);
  for (const auto& [r, took] : refused) {
    EXPECT_EQ(r.status, 503) << r.body;
    EXPECT_LT(took, std::chrono::milliseconds(5000));
  }

  std::vector<std::chrono::microseconds> health;
  for (int i = 0; i < 50; ++i) {
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(HttpCall(port_, "GET", "/health").status, 200);
    health.push_back(std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start));
  }
  std::sort(health.begin(), health.end());
  EXPECT_LT(health[health.size() / 2], std::chrono::milliseconds(100));
  EXPECT_LT(health.back(), std::chrono::milliseconds(2000));

  int during = server_->threadCount();
  EXPECT_LE(during, before) << "threads before: " << before << ", with " << kHeld
                            << " translations held: " << during;
  EXPECT_EQ(fake_.requests().size(), 1 + kRunning) << "queued calls wait for a lane thread";
  EXPECT_TRUE(takeAnswered(calls, 1, std::chrono::milliseconds(0)).empty());

  fake_.Release();
  std::vector<Timed> answered = takeAnswered(calls, kHeld, std::chrono::seconds(60));
  ASSERT_EQ(answered.size(), kHeld);
  for (const auto& [r, took] : answered) EXPECT_EQ(r.status, 200) << r.body;
}

TEST_F(ProductServerTest, TheAPIKeyNeverReachesTheLogs) {
  fake_.SetAnswer(500, R"({"error":{"message":"boom","type":"server_error"}})");
  auto tr = call("GET", std::string(kPD) +
                            "/translate-product-description?productID=1&productShopID=1&"
                            "productFromLangID=1&productToLangID=2");
  EXPECT_EQ(tr.status, 503) << tr.body;
  server_->Terminate();
  EXPECT_EQ(server_->stdoutText().find(FakeOpenAI::kAPIKey), std::string::npos);
  EXPECT_EQ(server_->stderrText().find(FakeOpenAI::kAPIKey), std::string::npos);
  EXPECT_NE(server_->stderrText().find("openai"), std::string::npos);  // the failure is logged
}

}  // namespace
}  // namespace qel::test
