// The catalogue in process over the real route registration, a test MariaDB and the fake
// Responses API: coverage and staleness (also after a change made outside the server), bulk
// jobs worked off by this instance's workers (leases, retries, budget, skips, usage), the
// review of their drafts (If-Match, history, supersede, bulk approve), the event stream, and
// who may see which job.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "api/catalogue_routes.hpp"
#include "api/request_locals.hpp"
#include "api/routes.hpp"
#include "catalogue/text_state.hpp"
#include "product/text_basis.hpp"
#include "product/text_states.hpp"
#include "support/endpoint_services.hpp"
#include "support/fake_openai.hpp"
#include "support/http_call.hpp"
#include "support/test_db.hpp"

namespace qel::api {
namespace {

namespace json = boost::json;
using test::CallRouter;
using test::FakeOpenAI;
using test::JsonBody;
using test::Req;
using namespace std::chrono_literals;

constexpr const char* kSource =
    "<p>A <b>sturdy</b> mug</p>";

class CatalogueJobsTest : public qel::testing::SeededDbTest {
 protected:
  void SetUp() override {
    qel::testing::SeededDbTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(db().exec(
        "DELETE FROM qel_translation_job_items; DELETE FROM qel_translation_jobs; "
        "DELETE FROM qel_translation_drafts; DELETE FROM qel_product_text_basis; "
        "DELETE FROM qel_product_text_digest; DELETE FROM qel_catalogue_text_state; "
        "DELETE FROM qel_catalogue_state_pair; DELETE FROM qel_catalogue_state_count; "
        "DELETE FROM qel_product_history; DELETE FROM ps_product_lang WHERE id_product >= 900"));
    // Five products with a Polish text; 900 and 901 also have an English one.
    for (int id = 900; id < 905; ++id) addRow(id, 1, "Kubek " + std::to_string(id));
    addRow(900, 2, "Mug 900");
    addRow(901, 2, "Mug 901");
    setenv("OPENAI_API_KEY", FakeOpenAI::kAPIKey, 1);
    setenv("OPENAI_BASE_URL", fake_.baseURL().c_str(), 1);
    setenv("PRODUCT_SEARCH_SYNC_INTERVAL", "0", 1);
  }
  void TearDown() override {
    router_.reset();  // stops the workers before the fake and the database go
    env_.reset();
    for (const char* key : {"OPENAI_API_KEY", "OPENAI_BASE_URL", "PRODUCT_SEARCH_SYNC_INTERVAL",
                            "TRANSLATE_JOB_CONCURRENCY", "TRANSLATE_DAILY_TOKEN_BUDGET",
                            "TRANSLATE_JOB_LEASE"}) {
      unsetenv(key);
    }
  }

  void addRow(int id, int lang, const std::string& name) {
    ASSERT_TRUE(db().pool().exec(
        "INSERT INTO ps_product_lang (id_product, id_shop, id_lang, description, "
        "description_short, link_rewrite, meta_description, meta_keywords, meta_title, name, "
        "available_now, available_later, delivery_in_stock, delivery_out_stock, `usage`) VALUES "
        "(?, 1, ?, ?, '<p>short</p>', 'mug', 'meta', '', 'title', ?, 'now', 'later', '', '', "
        "'<p>use</p>')",
        {static_cast<std::int64_t>(id), static_cast<std::int64_t>(lang), std::string(kSource),
         name}));
  }

  // The routes, with the workers configured by `settings` (set in the environment first).
  void start(std::map<std::string, std::string> settings = {}) {
    for (const auto& [k, v] : settings) setenv(k.c_str(), v.c_str(), 1);
    env_ = std::make_unique<test::EndpointServices>(cfg_, db().pool());
    ASSERT_TRUE(env_->langs().LoadTranslations());
    router_ = std::make_unique<http::Router>();
    router_->use(LanguageMiddleware(env_->services()));
    http::Group restricted = router_->group("/api/v1/restricted");
    // Stands in for the authentication middleware: the account and role the test names.
    restricted.use([](http::Context& c) -> Task<Result<void>> {
      if (std::string_view u = c.header("X-Test-User"); !u.empty()) {
        Locals(c).userID = std::stoull(std::string(u));
        std::string role(c.header("X-Test-Role"));
        Locals(c).user = model::UserSession{.UserID = *Locals(c).userID,
                                            .Role = role.empty() ? "editor" : role};
      }
      co_return co_await c.next();
    });
    http::Group pd = restricted.group("/product-description");
    auto products = ProductDescriptionHandlerRoutes(pd, env_->services());
    CatalogueRoutes(restricted, env_->services(), products);
  }

  http::Response call(Req r, std::string user = "7", std::string role = "editor") {
    r.header("Accept-Language", "en");
    if (!user.empty()) r.header("X-Test-User", user).header("X-Test-Role", role);
    return CallRouter(*router_, r);
  }
  json::value get(const std::string& target, std::string user = "7",
                  std::string role = "editor") {
    auto res = call(Req("GET", "/api/v1/restricted" + target), user, role);
    EXPECT_EQ(res.status, 200) << target << ": " << res.body;
    return JsonBody(res);
  }
  http::Response post(const std::string& target, const std::string& body = "",
                      std::string user = "7", std::string role = "editor") {
    Req r("POST", "/api/v1/restricted" + target);
    if (!body.empty()) r.json(body);
    return call(r, user, role);
  }

  // {missing, stale, draft, current} of English against Polish.
  std::vector<std::uint64_t> coverage() {
    json::value v = get("/catalogue/coverage?productShopID=1&sourceLangID=1");
    for (const auto& l : v.at("languages").as_array()) {
      if (l.at("lang_id").to_number<std::uint64_t>() != 2) continue;
      return {l.at("missing").to_number<std::uint64_t>(), l.at("stale").to_number<std::uint64_t>(),
              l.at("draft").to_number<std::uint64_t>(),
              l.at("current").to_number<std::uint64_t>()};
    }
    return {};
  }
  // The coverage of the seeded demo rows plus ours: only ours are looked at (ids >= 900).
  std::map<std::uint64_t, std::string> states() {
    json::value v = get(
        "/catalogue/products?productShopID=1&sourceLangID=1&targetLangID=2&q=Kubek&limit=200");
    std::map<std::uint64_t, std::string> out;
    for (const auto& p : v.at("products").as_array()) {
      auto id = p.at("product_id").to_number<std::uint64_t>();
      if (id >= 900) out[id] = std::string(p.at("state").as_string());
    }
    return out;
  }

  std::uint64_t createJob(const std::string& selection, const std::string& extra = "",
                          std::string user = "7") {
    auto res = post("/translation-jobs",
                    R"({"productShopID": 1, "sourceLangID": 1, "targetLangIDs": [2], "state": ")" +
                        selection + "\"" + extra + "}",
                    user);
    EXPECT_EQ(res.status, 202) << res.body;
    return JsonBody(res).at("id").to_number<std::uint64_t>();
  }
  // Waits (generously, for a loaded machine) until the job is in `state`.
  json::value waitForJob(std::uint64_t id, const std::string& state,
                         std::chrono::seconds timeout = 60s) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    json::value job;
    while (std::chrono::steady_clock::now() < deadline) {
      job = get("/translation-job?id=" + std::to_string(id), "1", "admin");
      if (job.at("state").as_string() == state) return job;
      std::this_thread::sleep_for(20ms);
    }
    ADD_FAILURE() << "job " << id << " never reached " << state << ": " << json::serialize(job);
    return job;
  }
  json::array items(std::uint64_t job, const std::string& state = "") {
    return get("/translation-job/items?id=" + std::to_string(job) +
                   (state.empty() ? "" : "&state=" + state),
               "1", "admin")
        .at("items")
        .as_array();
  }
  // The routes' first background round has ended: its last step builds the states of the
  // default language's pairs (the next round is a minute away).
  void waitForFirstRound() {
    auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (count("SELECT COUNT(*) FROM qel_catalogue_state_pair WHERE source_lang = 1 AND "
                "id_lang = 2 AND built_at IS NOT NULL") == 1) {
        return;
      }
      std::this_thread::sleep_for(20ms);
    }
    ADD_FAILURE() << "the first background round never ended";
  }
  // {missing, stale, draft, current} of English against Polish, counted over the texts.
  std::vector<std::uint64_t> coverageOverTheTexts() {
    auto row = db().pool().queryOne(
        "SELECT COALESCE(SUM(st = 'missing'), 0), COALESCE(SUM(st = 'stale'), 0), "
        "COALESCE(SUM(st = 'draft'), 0), COALESCE(SUM(st = 'current'), 0) FROM (SELECT " +
            catalogue::StateSql() + " AS st FROM " + catalogue::TargetRowsFromSql() + ") x",
        catalogue::TargetRowsParams(1, 1, 2));
    if (!row) return {};
    return {row->u64(0), row->u64(1), row->u64(2), row->u64(3)};
  }
  std::uint64_t count(const std::string& sql) {
    auto row = db().pool().queryOne(sql);
    return row ? row->u64(0) : 999;
  }

  FakeOpenAI fake_;
  config::Config cfg_;
  std::unique_ptr<test::EndpointServices> env_;
  std::unique_ptr<http::Router> router_;
};

TEST_F(CatalogueJobsTest, CoverageFollowsSavesAndChangesMadeOutsideTheServer) {
  start();
  // 902-904 have no English row; 900 and 901 were never saved here: current until compared.
  EXPECT_EQ(states(), (std::map<std::uint64_t, std::string>{
                          {900, "current"}, {901, "current"}, {902, "missing"},
                          {903, "missing"}, {904, "missing"}}));
  // A save of the English text records what the Polish one was.
  auto saved = post("/product-description/save-product-description?productID=900&"
                    "productShopID=1&productLangID=2",
                    R"({"name": "Mug nine hundred"})");
  ASSERT_EQ(saved.status, 200) << saved.body;
  EXPECT_EQ(states()[900], "current");
  // The shop changes the Polish text itself: the English one is out of date once the background
  // round (here run at once; the routes' own round may be first) has compared what is stored
  // with the digests it keeps.
  ASSERT_TRUE(db().exec("UPDATE ps_product_lang SET meta_title = 'nowy' WHERE id_product = 900 "
                        "AND id_lang = 1"));
  ASSERT_TRUE(product::RefreshTextDigests(db().pool(), [] { return false; }));
  EXPECT_EQ(states()[900], "stale");
  // Saved again, against the Polish text as it is now: current.
  auto again = post("/product-description/save-product-description?productID=900&"
                    "productShopID=1&productLangID=2",
                    R"({"name": "Mug 900, again"})");
  ASSERT_EQ(again.status, 200) << again.body;
  EXPECT_EQ(states()[900], "current");
  ASSERT_TRUE(db().exec("UPDATE ps_product_lang SET meta_title = 'nowszy' WHERE id_product = 900 "
                        "AND id_lang = 1"));
  ASSERT_TRUE(product::RefreshTextDigests(db().pool(), [] { return false; }));
  EXPECT_EQ(states()[900], "stale");
  // A field that is not one of the texts (link_rewrite) changes nothing.
  ASSERT_TRUE(db().exec("UPDATE ps_product_lang SET link_rewrite = 'x' WHERE id_product = 901 "
                        "AND id_lang = 1"));
  ASSERT_TRUE(product::RefreshTextDigests(db().pool(), [] { return false; }));
  EXPECT_EQ(states()[901], "current");

  json::value page = get("/catalogue/products?productShopID=1&sourceLangID=1&targetLangID=2&"
                         "state=missing&q=Kubek&limit=2");
  ASSERT_EQ(page.at("products").as_array().size(), 2u);
  EXPECT_TRUE(page.at("has_more").as_bool());
  EXPECT_EQ(page.at("products").as_array()[0].at("product_id").to_number<int>(), 902);
  EXPECT_TRUE(page.at("products").as_array()[0].at("saved_at").is_null());
  json::value stale = get("/catalogue/products?productShopID=1&sourceLangID=1&targetLangID=2&"
                          "state=stale");
  ASSERT_EQ(stale.at("products").as_array().size(), 1u);
  EXPECT_FALSE(stale.at("products").as_array()[0].at("saved_at").is_null());

  for (const char* bad : {"targetLangID=2&state=old", "targetLangID=2&limit=0",
                          "targetLangID=2&limit=201", "targetLangID=x", "state=all"}) {
    auto res = call(Req("GET", std::string("/api/v1/restricted/catalogue/products?"
                                           "productShopID=1&sourceLangID=1&") +
                                   bad));
    EXPECT_EQ(res.status, 400) << bad;
  }
}

TEST_F(CatalogueJobsTest, AJobTranslatesTheSelectionIntoDraftsThatApprovalSaves) {
  start({{"TRANSLATE_JOB_CONCURRENCY", "4"}});
  std::vector<std::uint64_t> before = coverage();
  // The estimate first, without a job.
  auto estimate = post("/translation-jobs", R"({"productShopID": 1, "sourceLangID": 1,
      "targetLangIDs": [2], "state": "missing", "productIDs": [902, 903, 904], "dry_run": true})");
  ASSERT_EQ(estimate.status, 200) << estimate.body;
  EXPECT_EQ(JsonBody(estimate).at("items").to_number<int>(), 3);
  EXPECT_GT(JsonBody(estimate).at("estimate_tokens").to_number<int>(), 3 * 300);
  EXPECT_EQ(count("SELECT COUNT(*) FROM qel_translation_jobs"), 0u);

  std::uint64_t job = createJob("missing", R"(, "productIDs": [902, 903, 904, 900])");
  json::value done = waitForJob(job, "done");
  EXPECT_EQ(done.at("items").at("total").to_number<int>(), 3);  // 900 is not missing
  EXPECT_EQ(done.at("items").at("done").to_number<int>(), 3);
  EXPECT_GT(done.at("tokens").at("input").to_number<int>(), 0);
  EXPECT_GT(done.at("tokens").at("output").to_number<int>(), 0);
  EXPECT_EQ(fake_.requests().size(), 3u);
  // Nothing reached the shop's table; the three are drafts now.
  EXPECT_EQ(count("SELECT COUNT(*) FROM ps_product_lang WHERE id_product >= 902 AND id_lang = 2"),
            0u);
  std::vector<std::uint64_t> now = coverage();
  EXPECT_EQ(now[0] + 3, before[0]);
  EXPECT_EQ(now[2], before[2] + 3);

  json::value drafts = get("/drafts?productShopID=1&jobID=" + std::to_string(job));
  ASSERT_EQ(drafts.at("drafts").as_array().size(), 3u);
  std::uint64_t first = 0;
  for (const auto& d : drafts.at("drafts").as_array()) {
    if (d.at("product_id").to_number<int>() == 902) first = d.at("id").to_number<std::uint64_t>();
  }
  json::value view = get("/draft?id=" + std::to_string(first));
  EXPECT_TRUE(view.at("current").is_null());
  EXPECT_EQ(view.at("draft").at("texts").at("name").as_string(), "[en] Kubek 902");
  EXPECT_TRUE(view.at("markup_differences").at("description").as_array().empty());

  // Approve one with an edit: saved through the normal save, history names draft and job.
  auto approved = post("/draft/approve?id=" + std::to_string(first), R"({"name": "Mug 902"})",
                       "9");
  ASSERT_EQ(approved.status, 200) << approved.body;
  auto row = db().pool().queryOne(
      "SELECT name, description FROM ps_product_lang WHERE id_product = 902 AND id_lang = 2");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->str(0), "Mug 902");
  EXPECT_EQ(row->str(1), std::string("[en] ") + kSource);
  auto history = db().pool().queryOne(
      "SELECT COUNT(*), MIN(job_id), MIN(draft_id), MIN(account_id) FROM qel_product_history "
      "WHERE id_product = 902 AND id_lang = 2");
  ASSERT_TRUE(history);
  EXPECT_GT(history->u64(0), 0u);
  EXPECT_EQ(history->u64(1), job);
  EXPECT_EQ(history->u64(2), first);
  EXPECT_EQ(history->u64(3), 9u);
  EXPECT_EQ(states()[902], "current");
  // A draft is decided once.
  EXPECT_EQ(post("/draft/approve?id=" + std::to_string(first)).status, 409);

  // The rest unflagged in one go.
  auto bulk = post("/drafts/approve", R"({"jobID": )" + std::to_string(job) + R"(, "unflagged": true})");
  ASSERT_EQ(bulk.status, 200) << bulk.body;
  EXPECT_EQ(JsonBody(bulk).at("approved").as_array().size(), 2u);
  EXPECT_EQ(states()[903], "current");
  EXPECT_EQ(states()[904], "current");
}

TEST_F(CatalogueJobsTest, ApprovalUnderAStaleTagAnswers412WithTheCurrentTexts) {
  start();
  std::uint64_t job = createJob("all", R"(, "productIDs": [900])");
  waitForJob(job, "done");
  json::value drafts = get("/drafts?productShopID=1&targetLangID=2");
  ASSERT_EQ(drafts.at("drafts").as_array().size(), 1u);
  std::string id = std::to_string(drafts.at("drafts").as_array()[0].at("id").to_number<int>());
  json::value view = get("/draft?id=" + id);
  std::string tag(view.at("etag").as_string());
  // Someone saves the English text meanwhile.
  ASSERT_EQ(post("/product-description/save-product-description?productID=900&productShopID=1&"
                 "productLangID=2",
                 R"({"name": "Edited by hand"})")
                .status,
            200);
  auto conflict = call(Req("POST", "/api/v1/restricted/draft/approve?id=" + id)
                           .header("If-Match", tag));
  ASSERT_EQ(conflict.status, 412) << conflict.body;
  EXPECT_EQ(JsonBody(conflict).at("name").as_string(), "Edited by hand");
  // The bulk approval leaves it to a person too (the target's tag of when it was made).
  auto bulk = post("/drafts/approve", "{\"ids\": [" + id + "]}");
  ASSERT_EQ(bulk.status, 200);
  EXPECT_EQ(JsonBody(bulk).at("conflicts").as_array().size(), 1u);
  // With the current tag it goes through.
  std::string current(get("/draft?id=" + id).at("etag").as_string());
  auto ok = call(Req("POST", "/api/v1/restricted/draft/approve?id=" + id)
                     .header("If-Match", current));
  EXPECT_EQ(ok.status, 200) << ok.body;
}

TEST_F(CatalogueJobsTest, ANewerDraftSupersedesTheWaitingOne) {
  start();
  std::uint64_t first = createJob("missing", R"(, "productIDs": [902])");
  waitForJob(first, "done");
  std::uint64_t second = createJob("all", R"(, "productIDs": [902])");
  waitForJob(second, "done");
  EXPECT_EQ(count("SELECT COUNT(*) FROM qel_translation_drafts WHERE id_product = 902 AND "
                  "state = 'pending'"),
            1u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM qel_translation_drafts WHERE id_product = 902 AND "
                  "state = 'superseded'"),
            1u);
  json::value drafts = get("/drafts?productShopID=1&targetLangID=2");
  ASSERT_EQ(drafts.at("drafts").as_array().size(), 1u);
  EXPECT_EQ(drafts.at("drafts").as_array()[0].at("job_id").to_number<std::uint64_t>(), second);
  // The editor asks for one product's waiting draft.
  EXPECT_EQ(get("/drafts?productShopID=1&targetLangID=2&productID=902").at("drafts").as_array().size(),
            1u);
  EXPECT_TRUE(
      get("/drafts?productShopID=1&targetLangID=2&productID=903").at("drafts").as_array().empty());
  // Rejected, it leaves the product missing again and cannot be decided twice.
  std::string id = std::to_string(drafts.at("drafts").as_array()[0].at("id").to_number<int>());
  auto rejected = post("/draft/reject?id=" + id);
  ASSERT_EQ(rejected.status, 200) << rejected.body;
  EXPECT_EQ(JsonBody(rejected).at("message").as_string(), "The translation draft has been rejected.");
  EXPECT_EQ(post("/draft/reject?id=" + id).status, 409);
  EXPECT_EQ(post("/draft/approve?id=" + id).status, 409);
  EXPECT_EQ(post("/draft/reject?id=999999").status, 404);
  EXPECT_EQ(states()[902], "missing");
}

TEST_F(CatalogueJobsTest, ModelFailuresAreRetriedWithBackoffThenFailTheItemOnly) {
  start({{"TRANSLATE_JOB_CONCURRENCY", "1"}});
  // Per product: 902 answers 429 twice then translates; 903 always 503; 904 is cut short.
  std::map<std::string, int> calls;
  std::mutex mu;
  fake_.SetAnswerer([&](const FakeOpenAI::Recorded& r) -> FakeOpenAI::Answer {
    std::string input = json::parse(r.body).at("input").as_string().c_str();
    std::lock_guard lock(mu);
    if (input.find("Kubek 902") != std::string::npos && ++calls["902"] <= 2) {
      return {429, R"({"error": {"message": "Rate limit"}})", "0"};
    }
    if (input.find("Kubek 903") != std::string::npos) {
      return {503, R"({"error": {"message": "Overloaded"}})", "0"};
    }
    std::string out = FakeOpenAI::EchoTranslation(input);
    if (input.find("Kubek 904") != std::string::npos) {
      return {200, FakeOpenAI::ResponseBody("incomplete", {{out}}, 10, 5)};
    }
    return {200, FakeOpenAI::ResponseBody("completed", {{out}}, 10, 5)};
  });
  std::uint64_t job = createJob("missing");
  json::value done = waitForJob(job, "done");
  EXPECT_EQ(done.at("items").at("done").to_number<int>(), 1);
  EXPECT_EQ(done.at("items").at("failed").to_number<int>(), 2);
  std::map<std::uint64_t, json::object> byProduct;
  for (const auto& i : items(job)) byProduct[i.at("product_id").to_number<std::uint64_t>()] =
      i.as_object();
  EXPECT_EQ(byProduct[902].at("state").as_string(), "done");
  EXPECT_EQ(byProduct[902].at("attempts").to_number<int>(), 3);
  EXPECT_EQ(byProduct[903].at("state").as_string(), "failed");
  EXPECT_EQ(byProduct[903].at("attempts").to_number<int>(), 3);
  EXPECT_NE(std::string(byProduct[903].at("error").as_string()).find("503"), std::string::npos);
  // An answer cut short is a failure at once, never a draft, and its tokens still count.
  EXPECT_EQ(byProduct[904].at("state").as_string(), "failed");
  EXPECT_EQ(byProduct[904].at("attempts").to_number<int>(), 1);
  EXPECT_EQ(byProduct[904].at("tokens").at("input").to_number<int>(), 10);
  EXPECT_EQ(count("SELECT COUNT(*) FROM qel_translation_drafts WHERE id_product = 904"), 0u);
  EXPECT_EQ(items(job, "failed").size(), 2u);

  // Retry failed: the two go again and now translate.
  fake_.SetAnswerer(nullptr);
  auto retried = post("/translation-job/retry-failed?id=" + std::to_string(job));
  ASSERT_EQ(retried.status, 200) << retried.body;
  done = waitForJob(job, "done");
  EXPECT_EQ(done.at("items").at("done").to_number<int>(), 3);
}

TEST_F(CatalogueJobsTest, RetryAfterHoldsTheItemBack) {
  start({{"TRANSLATE_JOB_CONCURRENCY", "1"}});
  std::atomic<int> calls{0};
  fake_.SetAnswerer([&](const FakeOpenAI::Recorded& r) -> FakeOpenAI::Answer {
    if (++calls == 1) return {429, R"({"error": {"message": "Rate limit"}})", "2"};
    std::string out = FakeOpenAI::EchoTranslation(json::parse(r.body).at("input").as_string().c_str());
    return {200, FakeOpenAI::ResponseBody("completed", {{out}})};
  });
  auto began = std::chrono::steady_clock::now();
  std::uint64_t job = createJob("missing", R"(, "productIDs": [902])");
  waitForJob(job, "done");
  EXPECT_GE(std::chrono::steady_clock::now() - began, 2s);
  EXPECT_EQ(calls.load(), 2);
}

TEST_F(CatalogueJobsTest, AnItemWhoseSourceChangedSinceTheJobWasMadeIsSkipped) {
  start({{"TRANSLATE_JOB_CONCURRENCY", "1"}});
  fake_.Hold();
  test::ReleaseAtExit release{fake_};
  std::uint64_t job = createJob("missing", R"(, "productIDs": [902, 903])");
  ASSERT_TRUE(fake_.WaitForRequests(1, 30s));
  // One is with the model, the other claimed and waiting for the model slot: the waiting one's
  // source changes.
  std::string waiting = fake_.lastInput().find("Kubek 902") != std::string::npos ? "903" : "902";
  ASSERT_TRUE(db().exec("UPDATE ps_product_lang SET name = 'Kubek zmieniony' WHERE "
                        "id_product = " + waiting + " AND id_lang = 1"));
  fake_.Release();
  json::value done = waitForJob(job, "done");
  EXPECT_EQ(done.at("items").at("done").to_number<int>(), 1);
  EXPECT_EQ(done.at("items").at("skipped").to_number<int>(), 1);
  EXPECT_EQ(fake_.requests().size(), 1u);
}

TEST_F(CatalogueJobsTest, TheDailyTokenBudgetPausesRunningJobs) {
  start({{"TRANSLATE_JOB_CONCURRENCY", "1"}, {"TRANSLATE_DAILY_TOKEN_BUDGET", "1"}});
  std::uint64_t job = createJob("missing");
  json::value paused = waitForJob(job, "paused");
  EXPECT_EQ(paused.at("pause_reason").as_string(), "budget");
  EXPECT_EQ(paused.at("items").at("done").to_number<int>(), 1);
  EXPECT_EQ(fake_.requests().size(), 1u);
}

TEST_F(CatalogueJobsTest, AnExpiredLeaseIsClaimedAgainAndALiveOneIsNot) {
  start({{"TRANSLATE_JOB_CONCURRENCY", "2"}});
  fake_.Hold();
  test::ReleaseAtExit release{fake_};
  std::uint64_t job = createJob("missing", R"(, "productIDs": [902, 903])");
  ASSERT_TRUE(fake_.WaitForRequests(2, 30s));
  // Both are leased; one instance "dies": its lease is taken over by a stranger whose lease has
  // ended, the other is held by a live stranger.
  ASSERT_TRUE(db().exec(
      "UPDATE qel_translation_job_items SET lease_owner = REPEAT('a', 32), lease_until = NOW(3) "
      "- INTERVAL 1 SECOND WHERE id_product = 902; "
      "UPDATE qel_translation_job_items SET lease_owner = REPEAT('b', 32), lease_until = NOW(3) "
      "+ INTERVAL 1 HOUR WHERE id_product = 903"));
  fake_.Release();
  // 902 is claimed again and translated once more; 903's result is not written (the lease is
  // not this worker's), so it stays with its live owner.
  ASSERT_TRUE(fake_.WaitForRequests(3, 30s));
  auto deadline = std::chrono::steady_clock::now() + 30s;
  while (count("SELECT COUNT(*) FROM qel_translation_job_items WHERE id_product = 902 AND "
               "state = 'done'") != 1 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(count("SELECT COUNT(*) FROM qel_translation_drafts WHERE id_product = 902"), 1u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM qel_translation_drafts WHERE id_product = 903"), 0u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM qel_translation_job_items WHERE id_product = 903 AND "
                  "state = 'running' AND lease_owner = REPEAT('b', 32)"),
            1u);
  EXPECT_EQ(fake_.requests().size(), 3u);
  EXPECT_EQ(get("/translation-job?id=" + std::to_string(job)).at("state").as_string(), "running");
}

TEST_F(CatalogueJobsTest, PauseResumeCancelAndWhoSeesWhichJob) {
  start({{"TRANSLATE_JOB_CONCURRENCY", "1"}});
  fake_.Hold();
  test::ReleaseAtExit release{fake_};
  std::uint64_t job = createJob("missing");
  ASSERT_TRUE(fake_.WaitForRequests(1, 30s));
  std::string q = "?id=" + std::to_string(job);
  EXPECT_EQ(JsonBody(post("/translation-job/pause" + q)).at("state").as_string(), "paused");
  EXPECT_EQ(post("/translation-job/pause" + q).status, 409);
  fake_.Release();
  // The item in hand ends; no other is claimed while paused.
  auto deadline = std::chrono::steady_clock::now() + 30s;
  while (get("/translation-job" + q).at("items").at("done").to_number<int>() < 1 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  std::this_thread::sleep_for(1500ms);  // longer than the idle poll
  EXPECT_EQ(fake_.requests().size(), 1u);
  EXPECT_EQ(JsonBody(post("/translation-job/resume" + q)).at("state").as_string(), "running");
  EXPECT_EQ(JsonBody(post("/translation-job/cancel" + q)).at("state").as_string(), "cancelled");
  EXPECT_EQ(post("/translation-job/resume" + q).status, 409);

  // Another editor neither sees nor changes it; an administrator does; a user may not ask.
  EXPECT_EQ(call(Req("GET", "/api/v1/restricted/translation-job" + q), "8").status, 404);
  EXPECT_EQ(post("/translation-job/cancel" + q, "", "8").status, 404);
  EXPECT_TRUE(get("/translation-jobs", "8").at("jobs").as_array().empty());
  EXPECT_EQ(get("/translation-jobs", "8", "admin").at("jobs").as_array().size(), 1u);
  for (const char* target : {"/translation-jobs", "/catalogue/coverage?productShopID=1&"
                                                  "sourceLangID=1",
                             "/drafts?productShopID=1"}) {
    EXPECT_EQ(call(Req("GET", std::string("/api/v1/restricted") + target), "8", "user").status,
              403)
        << target;
  }
}

TEST_F(CatalogueJobsTest, CreationRefusesWhatCannotBeAJob) {
  start();
  struct Case {
    std::string body;
    int status;
  };
  const Case cases[] = {
      {R"({"productShopID": 1, "sourceLangID": 1, "targetLangIDs": [], "state": "missing"})", 400},
      {R"({"productShopID": 1, "sourceLangID": 1, "targetLangIDs": [1], "state": "missing"})", 400},
      {R"({"productShopID": 1, "sourceLangID": 1, "targetLangIDs": [99], "state": "missing"})", 400},
      {R"({"productShopID": 1, "sourceLangID": 1, "targetLangIDs": [2, 2], "state": "all"})", 400},
      {R"({"productShopID": 1, "sourceLangID": 1, "targetLangIDs": [2], "state": "old"})", 400},
      {R"({"productShopID": 1, "sourceLangID": 1, "targetLangIDs": ["2"], "state": "all"})", 400},
      {R"({"productShopID": -1, "sourceLangID": 1, "targetLangIDs": [2], "state": "all"})", 400},
      {R"({"productShopID": 1, "sourceLangID": 1, "targetLangIDs": [2], "state": "all",
           "productIDs": 5})", 400},
      {R"([1, 2])", 400},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(post("/translation-jobs", c.body).status, c.status) << c.body;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM qel_translation_jobs"), 0u);
  // Nothing selected is a job done at once.
  std::uint64_t empty = createJob("stale");
  EXPECT_EQ(get("/translation-job?id=" + std::to_string(empty)).at("state").as_string(), "done");
}

TEST_F(CatalogueJobsTest, TheEventStreamSendsEachChangeAndEndsWithTheJob) {
  start();
  fake_.Hold();
  test::ReleaseAtExit release{fake_};
  std::uint64_t job = createJob("missing", R"(, "productIDs": [902])");
  std::string target = "/api/v1/restricted/translation-job/events?id=" + std::to_string(job);
  auto first = call(Req("GET", target));
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(test::Header(first, "Content-Type").rfind("text/event-stream", 0), 0u);
  EXPECT_NE(first.body.find("event: progress\n"), std::string::npos);
  std::string id = first.body.substr(first.body.find("id: ") + 4);
  id = id.substr(0, id.find('\n'));
  fake_.Release();
  // Each next answer is the next change, until the end of the job.
  auto idOf = [](const std::string& body) {
    std::string id = body.substr(body.find("id: ") + 4);
    return id.substr(0, id.find('\n'));
  };
  std::string last = id;
  bool ended = false;
  for (int i = 0; i < 10 && !ended; ++i) {
    auto next = call(Req("GET", target).header("Last-Event-ID", last));
    ASSERT_EQ(next.status, 200) << next.body;
    if (next.body.find("id: ") == std::string::npos) continue;  // no change within the window
    EXPECT_NE(idOf(next.body), last);
    last = idOf(next.body);
    ended = next.body.find("event: end\n") != std::string::npos;
  }
  ASSERT_TRUE(ended);
  EXPECT_EQ(call(Req("GET", target).header("Last-Event-ID", last)).status, 204);
}

TEST_F(CatalogueJobsTest, ALeaseOutlastedByASlowModelIsKeptAndEachItemDoneOnce) {
  // A lease of 1 s, a model that takes 3.5 s, two model slots for three items: the third waits
  // for a slot longer than the lease, and each call outlasts it. Idle workers look for expired
  // leases every second; none may take an item that is still worked.
  start({{"TRANSLATE_JOB_CONCURRENCY", "2"}, {"TRANSLATE_JOB_LEASE", "1s"}});
  fake_.SetDelay(3500ms);
  std::uint64_t job = createJob("missing", R"(, "productIDs": [902, 903, 904])");
  json::value done = waitForJob(job, "done", 90s);
  EXPECT_EQ(done.at("items").at("done").to_number<int>(), 3);
  EXPECT_EQ(fake_.requests().size(), 3u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM qel_translation_drafts WHERE job_id = " +
                  std::to_string(job)),
            3u);
  EXPECT_EQ(count("SELECT COUNT(DISTINCT id_product) FROM qel_translation_drafts WHERE job_id = " +
                  std::to_string(job)),
            3u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM qel_translation_job_items WHERE job_id = " +
                  std::to_string(job) + " AND attempts = 1"),
            3u);
}

TEST_F(CatalogueJobsTest, ALostLeaseLeavesNoSecondDraftAndTheNewOwnerFinishes) {
  start({{"TRANSLATE_JOB_CONCURRENCY", "1"}, {"TRANSLATE_JOB_LEASE", "1s"}});
  fake_.Hold();
  test::ReleaseAtExit release{fake_};
  std::uint64_t job = createJob("missing", R"(, "productIDs": [902])");
  ASSERT_TRUE(fake_.WaitForRequests(1, 30s));
  // While the model works, the item goes to another worker (as after a lease that could not be
  // renewed in time): the first worker's renewal finds it gone, its answer is not written, and
  // the new owner's is.
  ASSERT_TRUE(db().exec(
      "UPDATE qel_translation_job_items SET lease_owner = REPEAT('c', 32), lease_until = NOW(3) "
      "+ INTERVAL 3 SECOND WHERE id_product = 902"));
  std::this_thread::sleep_for(700ms);  // a renewal round (a third of the lease) has passed
  fake_.Release();
  // The stranger never finishes: its lease ends and this instance claims the item again.
  json::value done = waitForJob(job, "done", 60s);
  EXPECT_EQ(done.at("items").at("done").to_number<int>(), 1);
  EXPECT_EQ(fake_.requests().size(), 2u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM qel_translation_drafts WHERE id_product = 902"), 1u);
}

TEST_F(CatalogueJobsTest, ABigJobTakesTurnsWithASmallJobOfAnotherAccount) {
  // Account 7's job of 60 items comes first; account 8's job of 2 items a moment later must not
  // wait for all of it.
  for (int id = 910; id < 970; ++id) addRow(id, 1, "Talerz " + std::to_string(id));
  start({{"TRANSLATE_JOB_CONCURRENCY", "1"}});
  fake_.SetDelay(30ms);
  fake_.Hold();
  test::ReleaseAtExit release{fake_};
  std::string big;
  for (int id = 910; id < 970; ++id) big += (big.empty() ? "" : ", ") + std::to_string(id);
  std::uint64_t bigJob = createJob("missing", R"(, "productIDs": [)" + big + "]", "7");
  ASSERT_TRUE(fake_.WaitForRequests(1, 30s));
  std::uint64_t smallJob = createJob("missing", R"(, "productIDs": [902, 903])", "8");
  fake_.Release();
  waitForJob(smallJob, "done");
  json::value bigNow = get("/translation-job?id=" + std::to_string(bigJob), "1", "admin");
  EXPECT_EQ(bigNow.at("state").as_string(), "running");
  // Turn about: the big job had a handful of items done, not all 60.
  EXPECT_LE(bigNow.at("items").at("done").to_number<int>(), 10);
  waitForJob(bigJob, "done");
}

TEST_F(CatalogueJobsTest, AnAccountsUnfinishedJobsAreBoundedAndOthersStillCreate) {
  start({{"TRANSLATE_JOB_CONCURRENCY", "1"}});
  fake_.Hold();
  test::ReleaseAtExit release{fake_};
  // Ten unfinished jobs of one editor (their items wait for a model that does not answer).
  std::vector<std::uint64_t> jobs;
  for (int i = 0; i < 10; ++i) jobs.push_back(createJob("missing", R"(, "productIDs": [904])"));
  const std::string body =
      R"({"productShopID": 1, "sourceLangID": 1, "targetLangIDs": [2], "state": "missing", )"
      R"("productIDs": [904]})";
  auto refused = post("/translation-jobs", body);
  EXPECT_EQ(refused.status, 409) << refused.body;
  EXPECT_NE(refused.body.find("too many unfinished translation jobs"), std::string::npos)
      << refused.body;
  // Paused jobs count too: pausing is no way around the limit.
  EXPECT_EQ(post("/translation-job/pause?id=" + std::to_string(jobs[1])).status, 200);
  EXPECT_EQ(post("/translation-jobs", body).status, 409);
  // The limit is this editor's: another editor still creates a job, and an ended job makes room.
  createJob("missing", R"(, "productIDs": [904])", "8");
  EXPECT_EQ(post("/translation-job/cancel?id=" + std::to_string(jobs[2])).status, 200);
  createJob("missing", R"(, "productIDs": [904])");
  // A selection of nothing is done at once and needs no room.
  createJob("stale", R"(, "productIDs": [904])");
}

TEST_F(CatalogueJobsTest, TheEditorKeepsATranslationAsADraftThatIsReviewedLikeAJobs) {
  start();
  // Not beside the first round over a catalogue it has never seen (it rewrites every state):
  // the draft's transaction could lose to it twice in a row.
  waitForFirstRound();
  const std::string target =
      "/drafts?productID=902&productShopID=1&sourceLangID=1&targetLangID=2";
  auto made = post(target, R"({"name": "Mug 902", "description": "<p>A sturdy mug</p>"})");
  ASSERT_EQ(made.status, 201) << made.body;
  json::value first = JsonBody(made);
  EXPECT_TRUE(first.at("job_id").is_null());
  EXPECT_EQ(first.at("state").as_string(), "pending");
  EXPECT_EQ(first.at("name").as_string(), "Kubek 902");
  EXPECT_TRUE(first.at("flagged").as_bool());  // the <b> of the source is gone
  EXPECT_EQ(states()[902], "draft");
  EXPECT_EQ(count("SELECT COUNT(*) FROM ps_product_lang WHERE id_product = 902 AND id_lang = 2"),
            0u);

  // A second one replaces it; the Review screen's list shows the newer one only.
  auto second = post(target, std::string(R"({"name": "Mug 902", "description": ")") +
                                 R"(<p>A <b>sturdy</b> mug</p>"})");
  ASSERT_EQ(second.status, 201) << second.body;
  auto id = JsonBody(second).at("id").to_number<std::uint64_t>();
  EXPECT_FALSE(JsonBody(second).at("flagged").as_bool());
  json::value listed = get("/drafts?productShopID=1&targetLangID=2&productID=902");
  ASSERT_EQ(listed.at("drafts").as_array().size(), 1u);
  EXPECT_EQ(listed.at("drafts").as_array()[0].at("id").to_number<std::uint64_t>(), id);

  // Approved through the normal path by a colleague: the fields it holds, the history naming it.
  auto approved = post("/draft/approve?id=" + std::to_string(id), "", "9");
  ASSERT_EQ(approved.status, 200) << approved.body;
  auto row = db().pool().queryOne(
      "SELECT name, description FROM ps_product_lang WHERE id_product = 902 AND id_lang = 2");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->str(0), "Mug 902");
  EXPECT_EQ(row->str(1), kSource);
  auto history = db().pool().queryOne(
      "SELECT COUNT(*), MAX(job_id IS NULL), MIN(draft_id), MIN(account_id) FROM "
      "qel_product_history WHERE id_product = 902 AND id_lang = 2");
  ASSERT_TRUE(history);
  EXPECT_GT(history->u64(0), 0u);
  EXPECT_EQ(history->u64(1), 1u);
  EXPECT_EQ(history->u64(2), id);
  EXPECT_EQ(history->u64(3), 9u);
  EXPECT_EQ(states()[902], "current");

  // A draft made over an existing text carries that text's tag: a later change is a conflict.
  auto over = post("/drafts?productID=900&productShopID=1&sourceLangID=1&targetLangID=2",
                   R"({"name": "Mug nine hundred"})");
  ASSERT_EQ(over.status, 201) << over.body;
  ASSERT_TRUE(db().exec(
      "UPDATE ps_product_lang SET name = 'Changed' WHERE id_product = 900 AND id_lang = 2"));
  auto bulk = post("/drafts/approve",
                   R"({"ids": [)" + std::to_string(JsonBody(over).at("id").to_number<int>()) + "]}");
  ASSERT_EQ(bulk.status, 200) << bulk.body;
  EXPECT_EQ(JsonBody(bulk).at("conflicts").as_array().size(), 1u);
}

TEST_F(CatalogueJobsTest, TheEditorsDraftRefusesWhatCannotBeOne) {
  start();
  struct Case {
    std::string query;
    std::string body;
    int status;
  };
  const std::string ok = "productID=902&productShopID=1&sourceLangID=1&targetLangID=2";
  const Case cases[] = {
      {ok, R"({})", 400},
      {ok, R"({"id_product": "5"})", 400},  // not a writable field
      {ok, R"({"name": 5})", 400},
      {ok, R"([1])", 400},
      {ok, "{\"name\": \"" + std::string(300, 'x') + "\"}", 400},  // longer than its column
      {"productID=902&productShopID=1&sourceLangID=2&targetLangID=2", R"({"name": "x"})", 400},
      {"productID=902&productShopID=1&sourceLangID=1&targetLangID=99", R"({"name": "x"})", 400},
      {"productID=999&productShopID=1&sourceLangID=1&targetLangID=2", R"({"name": "x"})", 400},
      {"productID=902&productShopID=1&sourceLangID=1", R"({"name": "x"})", 400},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(post("/drafts?" + c.query, c.body).status, c.status) << c.query << " " << c.body;
  }
  EXPECT_EQ(post("/drafts?" + ok, R"({"name": "x"})", "8", "user").status, 403);
  EXPECT_EQ(count("SELECT COUNT(*) FROM qel_translation_drafts"), 0u);
}

// The kept states against the states computed over the texts, for each pair of languages, after
// each kind of change that can move one; and the coverage answered from them.
TEST_F(CatalogueJobsTest, KeptStatesEqualTheStatesOverTheTextsAfterEachKindOfChange) {
  start({{"TRANSLATE_JOB_CONCURRENCY", "2"}});
  const auto never = [] { return false; };
  auto round = [&] {
    ASSERT_TRUE(product::RefreshTextDigests(db().pool(), never));
    ASSERT_TRUE(product::ForgetVanishedTexts(db().pool(), never));
    ASSERT_TRUE(product::RecordMissingBases(db().pool(), never));
  };
  waitForFirstRound();
  // Polish into English (asked for by the round as the default language's) and back.
  ASSERT_TRUE(db().exec("INSERT IGNORE INTO qel_catalogue_state_pair (source_lang, id_lang) "
                        "VALUES (2, 1)"));
  ASSERT_TRUE(product::BuildTextStatePairs(db().pool(), never));
  ASSERT_EQ(count("SELECT COUNT(*) FROM qel_catalogue_state_pair WHERE source_lang IN (1, 2) AND "
                  "id_lang IN (1, 2) AND built_at IS NOT NULL"),
            2u);
  using States = std::map<std::uint64_t, std::string>;
  auto kept = [&](int source, int target) {
    States out;
    auto rows = db().pool().query(
        "SELECT id_product, state FROM qel_catalogue_text_state WHERE id_shop = 1 AND "
        "source_lang = ? AND id_lang = ?",
        {static_cast<std::int64_t>(source), static_cast<std::int64_t>(target)});
    EXPECT_TRUE(rows);
    if (rows) for (const db::Row& r : *rows) out[r.u64(0)] = r.str(1);
    return out;
  };
  auto computed = [&](int source, int target) {
    States out;
    auto rows = db().pool().query(
        "SELECT s.id_product, " + catalogue::StateSql() + " FROM " +
            catalogue::TargetRowsFromSql(),
        catalogue::TargetRowsParams(1, source, target));
    EXPECT_TRUE(rows);
    if (rows) for (const db::Row& r : *rows) out[r.u64(0)] = r.str(1);
    return out;
  };
  auto agree = [&](const std::string& step) {
    // The counts kept beside the states are the states' counts, for every pair and shop.
    const std::string byState =
        "(SELECT id_shop, source_lang, id_lang, state, COUNT(*) AS k FROM "
        "qel_catalogue_text_state GROUP BY id_shop, source_lang, id_lang, state) g";
    EXPECT_EQ(count("SELECT COUNT(*) FROM qel_catalogue_state_count c LEFT JOIN " + byState +
                    " USING (id_shop, source_lang, id_lang, state) WHERE COALESCE(g.k, 0) <> c.n"),
              0u)
        << step;
    EXPECT_EQ(count("SELECT COUNT(*) FROM " + byState + " LEFT JOIN qel_catalogue_state_count c "
                    "USING (id_shop, source_lang, id_lang, state) WHERE c.n IS NULL"),
              0u)
        << step;
    for (auto [source, target] : {std::pair{1, 2}, std::pair{2, 1}}) {
      States want = computed(source, target);
      EXPECT_EQ(kept(source, target), want) << step << ": " << source << " -> " << target;
      std::map<std::string, std::uint64_t> counts;
      for (const auto& [id, st] : want) ++counts[st];
      json::value v =
          get("/catalogue/coverage?productShopID=1&sourceLangID=" + std::to_string(source));
      for (const auto& l : v.at("languages").as_array()) {
        if (l.at("lang_id").to_number<int>() != target) continue;
        EXPECT_EQ(l.at("total").to_number<std::uint64_t>(), want.size()) << step;
        for (const char* st : {"missing", "stale", "draft", "current"}) {
          EXPECT_EQ(l.at(st).to_number<std::uint64_t>(), counts[st]) << step << ": " << st;
        }
      }
      // The list of one state, read off the kept states, names the same products.
      for (const char* st : {"missing", "stale", "draft", "current"}) {
        json::value page = get("/catalogue/products?productShopID=1&sourceLangID=" +
                               std::to_string(source) + "&targetLangID=" +
                               std::to_string(target) + "&state=" + st + "&limit=200");
        std::vector<std::uint64_t> listed, expected;
        for (const auto& p : page.at("products").as_array()) {
          listed.push_back(p.at("product_id").to_number<std::uint64_t>());
        }
        for (const auto& [id, s] : want) {
          if (s == st && expected.size() < 200) expected.push_back(id);
        }
        EXPECT_EQ(listed, expected) << step << ": list " << st;
      }
    }
  };
  auto save = [&](int id, int lang, const std::string& body) {
    auto res = post("/product-description/save-product-description?productID=" +
                        std::to_string(id) + "&productShopID=1&productLangID=" +
                        std::to_string(lang),
                    body);
    ASSERT_EQ(res.status, 200) << res.body;
  };
  auto pendingDraft = [&](int id) {
    return count("SELECT COALESCE(MAX(id), 0) FROM qel_translation_drafts WHERE id_product = " +
                 std::to_string(id) + " AND state = 'pending'");
  };
  struct Step {
    std::string name;
    std::function<void()> change;
  };
  const std::vector<Step> steps = {
      {"as built", [] {}},
      {"an English text saved", [&] { save(900, 2, R"({"name": "Mug nine hundred"})"); }},
      {"a missing English text created by a save", [&] { save(902, 2, R"({"name": "Mug 902"})"); }},
      {"the Polish source saved", [&] { save(900, 1, R"({"meta_title": "nowy tytul"})"); }},
      {"the shop changes a Polish text, then the round",
       [&] {
         ASSERT_TRUE(db().exec("UPDATE ps_product_lang SET meta_title = 'sklep' WHERE "
                               "id_product = 901 AND id_lang = 1"));
         round();
       }},
      {"the shop adds an English row, then the round",
       [&] {
         addRow(903, 2, "Mug 903");
         round();
       }},
      {"the shop deletes an English row, then the round",
       [&] {
         ASSERT_TRUE(db().exec("DELETE FROM ps_product_lang WHERE id_product = 901 AND "
                               "id_lang = 2"));
         round();
       }},
      {"the shop deletes a Polish row, then the round",
       [&] {
         ASSERT_TRUE(db().exec("DELETE FROM ps_product_lang WHERE id_product = 904 AND "
                               "id_lang = 1"));
         round();
       }},
      {"the shop adds a Polish row, then the round",
       [&] {
         addRow(906, 1, "Kubek 906");
         round();
       }},
      {"an editor's draft saved",
       [&] {
         auto res = post("/drafts?productID=906&productShopID=1&sourceLangID=1&targetLangID=2",
                         R"({"name": "Mug 906"})");
         ASSERT_EQ(res.status, 201) << res.body;
       }},
      {"a second editor's draft supersedes it",
       [&] {
         auto res = post("/drafts?productID=906&productShopID=1&sourceLangID=1&targetLangID=2",
                         R"({"name": "Mug 906, again"})");
         ASSERT_EQ(res.status, 201) << res.body;
       }},
      {"the draft rejected",
       [&] {
         auto res = post("/draft/reject?id=" + std::to_string(pendingDraft(906)));
         ASSERT_EQ(res.status, 200) << res.body;
       }},
      {"a job's drafts of the missing texts",
       [&] { waitForJob(createJob("missing"), "done"); }},
      {"a job's newer draft supersedes one",
       [&] { waitForJob(createJob("all", R"(, "productIDs": [906])"), "done"); }},
      {"one draft approved",
       [&] {
         auto res = post("/draft/approve?id=" + std::to_string(pendingDraft(906)));
         ASSERT_EQ(res.status, 200) << res.body;
       }},
      {"the rest approved in bulk",
       [&] {
         auto ids = db().pool().query(
             "SELECT id FROM qel_translation_drafts WHERE state = 'pending' ORDER BY id");
         ASSERT_TRUE(ids);
         std::string list;
         for (const db::Row& r : *ids) list += (list.empty() ? "" : ", ") + r.str(0);
         auto res = post("/drafts/approve", R"({"ids": [)" + list + "]}");
         ASSERT_EQ(res.status, 200) << res.body;
       }},
      {"the English text of a job's product saved over", [&] {
         save(903, 2, R"({"name": "Mug 903, by hand"})");
       }},
  };
  for (const Step& step : steps) {
    step.change();
    if (HasFatalFailure()) return;
    agree(step.name);
  }
  // Every state was seen on the way (the table shows the fault where it would be).
  EXPECT_GT(count("SELECT COUNT(*) FROM qel_catalogue_text_state"), 0u);
}

// Until a pair is built its counts are made over the texts, and asking for them asks for the pair.
TEST_F(CatalogueJobsTest, APairNotBuiltIsCountedOverTheTextsAndAskedFor) {
  start();
  waitForFirstRound();
  ASSERT_TRUE(db().exec("DELETE FROM qel_catalogue_state_pair; DELETE FROM "
                        "qel_catalogue_text_state; DELETE FROM qel_catalogue_state_count"));
  std::vector<std::uint64_t> before = coverageOverTheTexts();
  ASSERT_EQ(before.size(), 4u);
  EXPECT_EQ(coverage(), before);
  EXPECT_EQ(count("SELECT COUNT(*) FROM qel_catalogue_state_pair WHERE source_lang = 1 AND "
                  "id_lang = 2 AND built_at IS NULL"),
            1u);
  // A save meanwhile keeps the states of the pair asked for; the build completes the rest.
  auto saved = post("/product-description/save-product-description?productID=902&"
                    "productShopID=1&productLangID=2",
                    R"({"name": "Mug 902"})");
  ASSERT_EQ(saved.status, 200) << saved.body;
  EXPECT_EQ(count("SELECT COUNT(*) FROM qel_catalogue_text_state WHERE source_lang = 1 AND "
                  "id_lang = 2"),
            1u);
  std::vector<std::uint64_t> after = coverageOverTheTexts();
  EXPECT_EQ(after, (std::vector<std::uint64_t>{before[0] - 1, before[1], before[2],
                                               before[3] + 1}));
  EXPECT_EQ(coverage(), after);
  ASSERT_TRUE(product::BuildTextStatePairs(db().pool(), [] { return false; }));
  EXPECT_EQ(count("SELECT COUNT(*) FROM qel_catalogue_text_state WHERE source_lang = 1 AND "
                  "id_lang = 2 AND id_product >= 900"),
            5u);
  EXPECT_EQ(coverage(), after);
}

}  // namespace
}  // namespace qel::api
