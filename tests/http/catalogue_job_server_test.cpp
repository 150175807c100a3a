// A bulk translation job on the built server: 2,000 items against the fake model at 50 ms with
// 16 workers run at the rate the workers allow, /health stays fast and the memory flat
// meanwhile; a kill -9 halfway through loses nothing: after a restart the job completes with
// every item translated once and every draft in place.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_openai.hpp"
#include "support/server_db_test.hpp"
#include "support/server_process.hpp"

namespace qel::test {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;

constexpr int kItems = 2000;
constexpr int kConcurrency = 16;
constexpr auto kModelDelay = 50ms;
constexpr int kShop = 7;  // a shop of its own, away from the demo rows

// Resident memory of a process in KiB, 0 when unreadable.
long residentKiB(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

class CatalogueJobServerTest : public ServerDbTest {
 protected:
  void SetUp() override {
    ServerDbTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(db().exec(fmt::format(
        "INSERT INTO ps_product_lang (id_product, id_shop, id_lang, description, "
        "description_short, link_rewrite, meta_description, meta_keywords, meta_title, name, "
        "available_now, available_later, delivery_in_stock, delivery_out_stock, `usage`) "
        "SELECT seq, {}, 1, '<p>Opis <b>produktu</b></p>', '<p>Krótki</p>', 'p', 'meta', '', "
        "'tytuł', CONCAT('Produkt ', seq), 'jest', 'będzie', '', '', '<p>Użycie</p>' "
        "FROM seq_1_to_{}",
        kShop, kItems)));
    fake_.SetDelay(kModelDelay);
    port_ = FreePort();
    start();
  }
  void TearDown() override {
    if (server_) server_->Terminate();
    ServerDbTest::TearDown();
  }

  void start() {
    ServerProcessOptions o = serverOptions(port_, "catalogue-job-server-test-secret");
    o.env.insert({{"AUTH_JWT_EXPIRATION", "900"},
                  {"AUTH_REFRESH_EXPIRATION", "86400"},
                  {"OPENAI_API_KEY", FakeOpenAI::kAPIKey},
                  {"OPENAI_BASE_URL", fake_.baseURL()},
                  {"TRANSLATE_JOB_CONCURRENCY", std::to_string(kConcurrency)},
                  {"TRANSLATE_JOB_LEASE", "2s"},
                  {"PRODUCT_SEARCH_SYNC_INTERVAL", "0"}});
    server_ = std::make_unique<ServerProcess>(o);
    ASSERT_TRUE(server_->WaitForPort(port_)) << server_->stderrText();
    auto res = HttpCall(port_, "POST", "/api/v1/public/auth/login",
                        {{"Content-Type", "application/json"}},
                        R"({"email":"demo@zoreziva.localhost","password":"DemoPassword1"})");
    ASSERT_EQ(res.status, 200) << res.body;
    token_ = std::string(json::parse(res.body).at("access_token").as_string());
  }

  HttpResult call(std::string_view method, const std::string& target, std::string body = {}) {
    return HttpCall(port_, method, "/api/v1/restricted" + target,
                    {{"Authorization", "Bearer " + token_}, {"Content-Type", "application/json"}},
                    body);
  }
  std::uint64_t count(const std::string& sql) {
    auto row = db().pool().queryOne(sql);
    return row ? row->u64(0) : 0;
  }
  std::uint64_t itemsIn(std::string_view state) {
    return count(fmt::format("SELECT COUNT(*) FROM qel_translation_job_items WHERE state = '{}'",
                             state));
  }
  // Waits, generously for a loaded machine, until `done` holds.
  bool waitFor(const std::function<bool()>& done, std::chrono::seconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }

  FakeOpenAI fake_;
  int port_ = 0;
  std::unique_ptr<ServerProcess> server_;
  std::string token_;
};

TEST_F(CatalogueJobServerTest, TwoThousandItemsAtTheWorkersRateAndAKillLosesNothing) {
  auto created = call("POST", "/translation-jobs",
                      fmt::format(R"({{"productShopID": {}, "sourceLangID": 1,
                                      "targetLangIDs": [2], "state": "missing"}})",
                                  kShop));
  ASSERT_EQ(created.status, 202) << created.body;
  std::uint64_t job = json::parse(created.body).at("id").to_number<std::uint64_t>();
  EXPECT_EQ(json::parse(created.body).at("items").at("total").to_number<int>(), kItems);

  // /health sampled all along the first half.
  std::atomic<bool> sampling{true};
  std::vector<double> healthMs;
  std::thread prober([&] {
    while (sampling) {
      auto began = std::chrono::steady_clock::now();
      auto r = HttpCall(port_, "GET", "/health");
      double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                            began)
                      .count();
      if (r.status == 200) healthMs.push_back(ms);
      std::this_thread::sleep_for(10ms);
    }
  });

  // The rate between 200 and 1,000 items done, past the start-up of the workers.
  ASSERT_TRUE(waitFor([&] { return itemsIn("done") >= 200; }, 120s));
  auto from = std::chrono::steady_clock::now();
  long memoryAt200 = residentKiB(server_->pid());
  ASSERT_TRUE(waitFor([&] { return itemsIn("done") >= 1000; }, 120s));
  auto to = std::chrono::steady_clock::now();
  std::uint64_t doneAtKill = itemsIn("done");
  long memoryAt1000 = residentKiB(server_->pid());
  sampling = false;
  prober.join();
  server_->Signal(SIGKILL);
  server_->Wait();

  double seconds = std::chrono::duration<double>(to - from).count();
  double rate = static_cast<double>(1000 - 200) / seconds;
  double ideal = kConcurrency / std::chrono::duration<double>(kModelDelay).count();
  std::sort(healthMs.begin(), healthMs.end());
  ASSERT_FALSE(healthMs.empty());
  double p99 = healthMs[std::min(healthMs.size() - 1, healthMs.size() * 99 / 100)];
  RecordProperty("items_per_second", std::to_string(rate));
  RecordProperty("health_p99_ms", std::to_string(p99));
  std::printf("rate %.1f items/s (ideal %.0f), /health p99 %.2f ms over %zu, RSS %ld -> %ld KiB\n",
              rate, ideal, p99, healthMs.size(), memoryAt200, memoryAt1000);
  // The figures to reach are 0.9 x ideal and a p99 under 5 ms (QEL_STRICT_TIMING=1 holds the
  // test to them, for a quiet machine); on a loaded CI machine the test holds to a quarter of
  // the rate and ten times the latency, which workers that serialised on the database (one
  // item at a time is 0.06 of the rate) or an event loop blocked by them would still miss.
  // Under the sanitizers every step costs several times more: there the test holds only to
  // twice the serial rate and a p99 the event loop could not keep if the workers blocked it.
  bool strict = std::getenv("QEL_STRICT_TIMING") != nullptr;
#if defined(__SANITIZE_ADDRESS__)
  const double loadedShare = 0.125;
  const double loadedP99Ms = 250.0;
#else
  const double loadedShare = 0.25;
  const double loadedP99Ms = 50.0;
#endif
  EXPECT_GE(rate, (strict ? 0.9 : loadedShare) * ideal);
  EXPECT_LT(p99, strict ? 5.0 : loadedP99Ms);
#if !defined(__SANITIZE_ADDRESS__)
  // (AddressSanitizer keeps freed memory in quarantine: resident memory grows there by design.)
  EXPECT_LT(memoryAt1000 - memoryAt200, 32 * 1024) << "memory grew with the items done";
#endif

  // Restarted, the instance takes the dead one's leases when they end and finishes the job.
  start();
  ASSERT_TRUE(waitFor([&] { return itemsIn("done") == kItems; }, 180s))
      << itemsIn("done") << " done, " << itemsIn("pending") << " pending, "
      << itemsIn("running") << " running, " << itemsIn("failed") << " failed";
  EXPECT_GE(doneAtKill, 1000u);
  ASSERT_TRUE(waitFor(
      [&] {
        auto r = call("GET", "/translation-job?id=" + std::to_string(job));
        return r.status == 200 && json::parse(r.body).at("state").as_string() == "done";
      },
      30s));
  // Every item once: one draft per product, each done item pointing at its own.
  EXPECT_EQ(count("SELECT COUNT(*) FROM qel_translation_drafts"), static_cast<std::uint64_t>(kItems));
  EXPECT_EQ(count("SELECT COUNT(DISTINCT id_product) FROM qel_translation_drafts WHERE state = "
                  "'pending'"),
            static_cast<std::uint64_t>(kItems));
  EXPECT_EQ(count("SELECT COUNT(*) FROM qel_translation_job_items i JOIN qel_translation_drafts d "
                  "ON d.id = i.draft_id AND d.id_product = i.id_product"),
            static_cast<std::uint64_t>(kItems));
  // At most the items in hand at the kill were asked twice.
  EXPECT_LE(fake_.requests().size(), static_cast<size_t>(kItems + kConcurrency));
}

}  // namespace
}  // namespace qel::test
