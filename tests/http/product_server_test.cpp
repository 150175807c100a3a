// The product description endpoints through the real program: the OpenAI settings come from its
// environment, the real authentication middleware guards the routes, slow model answers do not
// hold up other requests, and the API key never reaches the logs.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_openai.hpp"
#include "support/server_process.hpp"
#include "support/test_db.hpp"

namespace qel::test {
namespace {

namespace json = boost::json;

constexpr std::string_view kPD = "/api/v1/restricted/product-description";

class ProductServerTest : public qel::testing::SeededDbTest {
 protected:
  void SetUp() override {
    qel::testing::SeededDbTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (ServerBinary().empty()) GTEST_SKIP() << "QEL_SERVER_BIN is not set";
    dir_ = std::filesystem::temp_directory_path() /
           ("qel-product-server-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    port_ = FreePort();
    const config::DatabaseConfig& d = db().config();
    ServerProcessOptions o;
    o.workDir = dir_;
    o.env = {{"SERVER_HOST", "127.0.0.1"},
             {"SERVER_PORT", std::to_string(port_)},
             {"DB_HOST", d.Host},
             {"DB_PORT", std::to_string(d.Port)},
             {"DB_USER", d.User},
             {"DB_PASSWORD", d.Password},
             {"DB_NAME", d.Name},
             {"AUTH_JWT_SECRET", "product-server-test-secret"},
             {"AUTH_JWT_EXPIRATION", "900"},
             {"AUTH_REFRESH_EXPIRATION", "86400"},
             {"OPENAI_API_KEY", FakeOpenAI::kAPIKey},
             {"OPENAI_BASE_URL", fake_.baseURL()},
             {"OPENAI_ORG_ID", "org-server-test"}};
    server_ = std::make_unique<ServerProcess>(o);
    ASSERT_TRUE(server_->WaitForPort(port_)) << server_->stderrText();
    auto login = HttpCall(port_, "POST", "/api/v1/public/auth/login",
                          {{"Content-Type", "application/json"}},
                          R"({"email":"demo@zoreziva.localhost","password":"DemoPassword1"})");
    ASSERT_EQ(login.status, 200) << login.body;
    token_ = std::string(json::parse(login.body).at("access_token").as_string());
  }
  void TearDown() override {
    if (server_) server_->Terminate();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  HttpResult call(std::string_view method, const std::string& target, std::string body = {}) {
    return HttpCall(port_, method, target,
                    {{"Authorization", "Bearer " + token_},
                     {"Accept-Language", "en"},
                     {"Content-Type", "application/json"}},
                    body);
  }

  FakeOpenAI fake_;
  std::filesystem::path dir_;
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

// Slow model answers tie up only their own requests.
TEST_F(ProductServerTest, SlowTranslationsDoNotHoldUpOtherRequests) {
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
