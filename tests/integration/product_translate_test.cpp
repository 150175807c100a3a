// TranslateProductDescription against a real database and the fake Responses API: the one
// request and its prompt, the cutting of the answer, every failure path, and concurrency.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <chrono>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/client_errors.hpp"
#include "core/lane.hpp"
#include "core/task.hpp"
#include "i18n/lang_service.hpp"
#include "i18n/langs_repo.hpp"
#include "product/product_description_service.hpp"
#include "product/translation_prompt.hpp"
#include "support/fake_openai.hpp"
#include "support/test_db.hpp"

namespace qel::product {
namespace {

using test::FakeOpenAI;
using test::ReleaseAtExit;
using Env = std::map<std::string, std::string>;

// Every text of row 30 in language 1 differs from the others, so two swapped fields show up in an
// assertion. Language 2 already holds a row that a stored translation would overwrite. Language 3
// is inactive and has no row for product 30, which makes it both a valid target and a missing
// source. Row 31 has nothing but empty texts.
constexpr const char* kFixture = R"sql(
DELETE FROM ps_product_lang; DELETE FROM qel_language;
INSERT INTO qel_language (id, created_at, deleted_at, name, iso_code, lang_code, date_format,
  date_format_short, rtl, is_default, active, flag) VALUES
 (1, NOW(3), NULL, 'Polski', 'pl', 'pl-PL', 'd', 'd', 0, 1, 1, 'pl'),
 (2, NOW(3), NULL, 'English', 'en', 'en-GB', 'd', 'd', 0, 0, 1, 'gb'),
 (3, NOW(3), NULL, 'Deutsch', 'de', 'de-DE', 'd', 'd', 0, 0, 0, 'de');
INSERT INTO ps_product_lang (id_product, id_shop, id_lang, description, description_short,
  link_rewrite, meta_description, meta_keywords, meta_title, name, available_now,
  available_later, delivery_in_stock, delivery_out_stock, `usage`) VALUES
 (30, 1, 1, '<p>Kubek <b>duży</b></p>', '<p>Krótki</p>', 'kubek', 'Opis meta', 'kubek,duzy',
  'Kubek', 'Kubek duży', 'Dostępny', 'Później', '1 dzień', '7 dni', '<p>Myć ręcznie</p>'),
 (30, 1, 2, '<p>Old English</p>', '', 'mug', '', '', '', 'Old mug', '', '', '', '', ''),
 (31, 1, 1, '', '', '', '', '', '', '', '', '', '', '', '');
)sql";

class ProductTranslateTest : public qel::testing::DbTest {
 protected:
  // A skip or fatal failure in the base SetUp only leaves that function, so it is checked again
  // here before the database is touched. The language service is built on the repository and the
  // translation service on the language service, hence the order.
  void SetUp() override {
    qel::testing::DbTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(db().exec(kFixture));
    repo_ = std::make_unique<i18n::LangsRepo>(db().pool());
    langs_ = std::make_unique<i18n::LangService>(*repo_);
    service_ = serviceWith({});
  }

  // A service whose client reaches the fake, with extra or replaced environment entries.
  std::unique_ptr<ProductDescriptionService> serviceWith(Env extra, Lane* lane = nullptr) {
    Env env{{"OPENAI_API_KEY", FakeOpenAI::kAPIKey}, {"OPENAI_BASE_URL", fake_.baseURL()}};
    // Assignment through the index replaces a default entry. An entry set to "" stays present, so
    // the lookup returns an empty string for it and not nullopt.
    for (auto& [k, v] : extra) env[k] = v;
    // The map is captured by value because the service may call the lookup after this function has
    // returned.
    auto lookup = [env](std::string_view k) -> std::optional<std::string> {
      auto it = env.find(std::string(k));
      if (it == env.end()) return std::nullopt;
      return it->second;
    };
    return ProductDescriptionService::New(db().pool(), *langs_, lane ? *lane : outgoing_,
                                          kPerAccount, lookup);
  }

  // Reads the source row back through the service, so the expected prompt is built from the record
  // as the service sees it.
  model::ProductDescription source() {
    return RunSync(service_->GetProductDescription(0, 30, 1, 1)).value();
  }

  // Runs the standard translation on the current service_, so a test replaces service_ or sets the
  // fake's answer first. The ASSERT leaves only this helper and the calling test goes on. Besides
  // the kind of error, it checks that the API key does not leak into the error text.
  void expectFails(const ErrorValue& err, const char* why) {
    auto got = RunSync(service_->TranslateProductDescription(5, 30, 1, 1, 2));
    ASSERT_FALSE(got) << why;
    EXPECT_TRUE(got.error().is(err)) << why << ": " << got.error().text();
    EXPECT_EQ(got.error().text().find(FakeOpenAI::kAPIKey), std::string::npos);
  }

  static constexpr size_t kPerAccount = 4;
  FakeOpenAI fake_;
  // 32 threads are more than the 24 translations the concurrency test starts, so none of those has
  // to queue for a thread.
  Lane outgoing_{"outgoing", 32, 64};
  // Members are destroyed in reverse order: the service goes first, then the language service and
  // repository it was built on, then the lane and the fake.
  std::unique_ptr<i18n::LangsRepo> repo_;
  std::unique_ptr<i18n::LangService> langs_;
  std::unique_ptr<ProductDescriptionService> service_;
};

TEST_F(ProductTranslateTest, SendsOneRequestAndReturnsTheTranslatedRecord) {
  // The arguments are account 5, product 30, shop 1, source language 1 and target language 2.
  auto got = RunSync(service_->TranslateProductDescription(5, 30, 1, 1, 2));
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(got->Description, "[en] <p>Kubek <b>duży</b></p>");
  EXPECT_EQ(got->DescriptionShort, "[en] <p>Krótki</p>");
  EXPECT_EQ(got->MetaDescription, "[en] Opis meta");
  EXPECT_EQ(got->MetaTitle, "[en] Kubek");
  EXPECT_EQ(got->Name, "[en] Kubek duży");
  EXPECT_EQ(got->AvailableNow, "[en] Dostępny");
  EXPECT_EQ(got->AvailableLater, "[en] Później");
  EXPECT_EQ(got->Usage, "[en] <p>Myć ręcznie</p>");
  // The key and the untranslated fields are the source row's.
  EXPECT_EQ(got->ProductID, 30u);
  // The result is the source record with its texts replaced, so the language id stays 1 although
  // the texts are now marked as English.
  EXPECT_EQ(got->LangID, 1u);
  EXPECT_EQ(got->LinkRewrite, "kubek");
  EXPECT_EQ(got->MetaKeywords, "kubek,duzy");
  EXPECT_EQ(got->DeliveryInStock, "1 dzień");
  EXPECT_EQ(got->DeliveryOutStock, "7 dni");

  auto requests = fake_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/v1/responses");
  EXPECT_EQ(requests[0].authorization, std::string("Bearer ") + FakeOpenAI::kAPIKey);
  EXPECT_EQ(requests[0].contentType, "application/json");
  // The default environment has no organization or project entry, and the fake reports an empty
  // string for both headers.
  EXPECT_EQ(requests[0].organization, "");
  EXPECT_EQ(requests[0].project, "");
  // Exactly the two members, the model and the prompt as a plain string.
  auto body = boost::json::parse(requests[0].body).as_object();
  // The size check catches any additional member, which the two lookups below would not notice.
  EXPECT_EQ(body.size(), 2u);
  EXPECT_EQ(body.at("model").as_string(), "gpt-4.1-mini");
  // "en" is the iso_code of target language 2, not its lang_code "en-GB". The source row can be
  // read after the call because translating does not change it.
  EXPECT_EQ(std::string(body.at("input").as_string()), BuildTranslationPrompt("en", source()));
}

TEST_F(ProductTranslateTest, TheTranslationIsNeverStored) {
  ASSERT_TRUE(RunSync(service_->TranslateProductDescription(5, 30, 1, 1, 2)));
  // Reads the target row that existed beforehand. Had the translation been saved, its name would
  // now be "[en] Kubek duży".
  auto target = RunSync(service_->GetProductDescription(5, 30, 1, 2));
  ASSERT_TRUE(target);
  EXPECT_EQ(target->Description, "<p>Old English</p>");
  EXPECT_EQ(target->Name, "Old mug");
  EXPECT_EQ(source().Name, "Kubek duży");
}

TEST_F(ProductTranslateTest, TargetLanguageRules) {
  // Its own language and an inactive language are not refused.
  auto same = RunSync(service_->TranslateProductDescription(5, 30, 1, 1, 1));
  ASSERT_TRUE(same);
  EXPECT_EQ(same->Name, "[pl] Kubek duży");
  auto inactive = RunSync(service_->TranslateProductDescription(5, 30, 1, 1, 3));
  ASSERT_TRUE(inactive);
  EXPECT_EQ(inactive->Name, "[de] Kubek duży");
  // Id 0 finds the language with the lowest id.
  auto zero = RunSync(service_->TranslateProductDescription(5, 30, 1, 1, 0));
  ASSERT_TRUE(zero);
  EXPECT_EQ(zero->Name, "[pl] Kubek duży");
}

TEST_F(ProductTranslateTest, LookupFailuresSendNothing) {
  auto noLang = RunSync(service_->TranslateProductDescription(5, 30, 1, 1, 99));
  ASSERT_FALSE(noLang);
  // An unknown target language carries no client error, so callers cannot treat it as one.
  EXPECT_EQ(FindClientError(noLang.error()), nullptr) << noLang.error().text();
  // Product 30 has no row in language 3, so here it is the source that is missing. The error gains
  // a text prefix, yet the original not-found error must still be recognisable inside it.
  auto noRow = RunSync(service_->TranslateProductDescription(5, 30, 1, 3, 2));
  ASSERT_FALSE(noRow);
  EXPECT_TRUE(noRow.error().text().starts_with("database error: "));
  EXPECT_TRUE(noRow.error().is(db::ErrRecordNotFound));
  // Both lookups come before the request, so neither failure reaches the API.
  EXPECT_TRUE(fake_.requests().empty());
}

TEST_F(ProductTranslateTest, EmptyTextsStillSendEveryBlock) {
  auto got = RunSync(service_->TranslateProductDescription(5, 31, 1, 1, 2));
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(got->Description, "[en] ");
  EXPECT_EQ(got->Usage, "[en] ");
  std::string input = fake_.lastInput();
  // An empty field appears in the prompt as its opening tag followed directly by its closing tag.
  // Leaving it out would give the model no block to answer, and a missing block makes the whole
  // answer unusable.
  for (const auto& f : kTranslatedFields) {
    EXPECT_NE(input.find(std::string(f.openTag) + std::string(f.closeTag)), std::string::npos);
  }
}

TEST_F(ProductTranslateTest, OrganizationAndProjectHeaders) {
  auto s = serviceWith({{"OPENAI_ORG_ID", "org-qel"}, {"OPENAI_PROJECT_ID", "proj_qel"}});
  ASSERT_TRUE(RunSync(s->TranslateProductDescription(5, 30, 1, 1, 2)));
  auto requests = fake_.requests();
  // The second service shares the fake with service_, which stays idle here, so the single request
  // is the one sent by s.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].organization, "org-qel");
  EXPECT_EQ(requests[0].project, "proj_qel");
}

TEST_F(ProductTranslateTest, WithoutAKeyNothingIsSent) {
  // The empty key does not stop the service from being built; the failure appears when a
  // translation is asked for.
  service_ = serviceWith({{"OPENAI_API_KEY", ""}});
  expectFails(ErrOpenAIResponseFail, "no key");
  EXPECT_TRUE(fake_.requests().empty());
}

// Builds a model answer with one block per translated field, whose text is the prefix plus the
// field name: "S " gives "S name" for the name. Without usage that single block is left out and
// the others stay intact.
std::string blocks(const std::string& prefix, bool withUsage = true) {
  std::string out;
  for (const auto& f : kTranslatedFields) {
    if (!withUsage && f.name == "usage") continue;
    out += std::string(f.openTag) + prefix + std::string(f.name) + std::string(f.closeTag);
  }
  return out;
}

TEST_F(ProductTranslateTest, AnswerShapes) {
  // Blocks in reverse order with chatter around them.
  std::string reversed = "Sure! ";
  // Reversing the blocks shows that each text is found by its tags and not by its position, and
  // that words between the blocks are ignored.
  for (auto it = kTranslatedFields.rbegin(); it != kTranslatedFields.rend(); ++it) {
    reversed += std::string(it->openTag) + "R " + std::string(it->name) +
                std::string(it->closeTag) + " and ";
  }
  fake_.SetAnswer(200, FakeOpenAI::ResponseBody("completed", {{reversed + "bye"}}));
  auto got = RunSync(service_->TranslateProductDescription(5, 30, 1, 1, 2));
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(got->Description, "R description");
  EXPECT_EQ(got->Usage, "R usage");

  // One block split over two parts of two different items.
  std::string all = blocks("S ");
  // The cut falls ten characters into the opening tag of the name, leaving "<translati" at the end
  // of the first item and "on_of_product_name>" at the start of the second. The tag is only found
  // if all parts of all items are joined with nothing in between before the blocks are cut out.
  size_t cut = all.find("<translation_of_product_name>") + 10;
  fake_.SetAnswer(200, FakeOpenAI::ResponseBody(
                           "completed", {{all.substr(0, cut / 2), all.substr(cut / 2, cut - cut / 2)},
                                         {all.substr(cut)}}));
  got = RunSync(service_->TranslateProductDescription(5, 30, 1, 1, 2));
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(got->Name, "S name");
  EXPECT_EQ(got->MetaTitle, "S meta_title");
}

TEST_F(ProductTranslateTest, FailuresOfTheModel) {
  // The call itself succeeds but one block is missing, so the error is the one for bad output and
  // no partly translated record is returned.
  fake_.SetAnswer(200, FakeOpenAI::ResponseBody("completed", {{blocks("T ", false)}}));
  expectFails(ErrOpenAIBadOutput, "usage block missing");

  // All blocks are present here, so only the status can cause the failure.
  fake_.SetAnswer(200, FakeOpenAI::ResponseBody("incomplete", {{blocks("T ")}}));
  expectFails(ErrOpenAIResponseFail, "incomplete");

  fake_.SetAnswer(200, FakeOpenAI::ResponseBody("Completed", {{blocks("T ")}}));
  expectFails(ErrOpenAIResponseFail, "status compared exactly");

  // API errors, a body that is not JSON, an output of the wrong type and a redirect all have to
  // end in the same error.
  const std::pair<int, std::string> broken[] = {
      {429, R"({"error":{"message":"Rate limit reached","type":"requests","code":"rate_limit_exceeded"}})"},
      {500, R"({"error":{"message":"The server had an error","type":"server_error"}})"},
      {400, R"({"error":{"message":"bad","type":"invalid_request_error"}})"},
      {200, "not json at all"},
      {200, R"({"status":"completed","output":"nope"})"},
      {302, ""},
  };
  for (const auto& [status, body] : broken) {
    fake_.SetAnswer(status, body);
    expectFails(ErrOpenAIResponseFail, body.c_str());
  }
}

TEST_F(ProductTranslateTest, WrongKeyIsAFailure) {
  // The fake now expects another key while the service still sends the old one.
  fake_.SetAPIKey("sk-another");
  expectFails(ErrOpenAIResponseFail, "401");
}

TEST_F(ProductTranslateTest, UnreachableServiceIsAFailure) {
  std::string closed;
  {
    // The fake lives only inside this block. Its address was really in use, and once the object is
    // gone nothing answers there.
    FakeOpenAI gone;
    closed = gone.baseURL();
  }
  service_ = serviceWith({{"OPENAI_BASE_URL", closed}});
  expectFails(ErrOpenAIResponseFail, "connection refused");
}

TEST_F(ProductTranslateTest, OversizedAnswerIsAFailure) {
  // About 9.4 million filler characters follow a full set of valid blocks. A client that merely
  // cut the body short could still find every block, so the test demands a failure.
  std::string huge = blocks("H ") + std::string(9 << 20, 'x');
  fake_.SetAnswer(200, FakeOpenAI::ResponseBody("completed", {{huge}}));
  expectFails(ErrOpenAIResponseFail, "oversized");
}

TEST_F(ProductTranslateTest, TimeoutEndsASlowAnswer) {
  service_ = serviceWith({{"OPENAI_TIMEOUT", "300ms"}});
  fake_.SetDelay(std::chrono::milliseconds(1500));
  auto start = std::chrono::steady_clock::now();
  expectFails(ErrOpenAIResponseFail, "timeout");
  // The limit lies between the 300 ms timeout and the 1500 ms delay: it leaves room for a slow
  // machine, but waiting for the whole answer would exceed it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1200));
}

// The one client serves many translations at once: 24 answers of 1 s take about 1 s, not 24
// (of as many accounts: each may have only a few running).
TEST_F(ProductTranslateTest, TranslationsRunConcurrently) {
  fake_.SetDelay(std::chrono::milliseconds(1000));
  constexpr int kN = 24;
  std::atomic<int> ok{0};
  std::vector<std::thread> threads;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kN; ++i) {
    threads.emplace_back([&, i] {
      // The threads only count successes and the assertions run after the joins. The index is
      // captured by value because the loop goes on changing it.
      if (RunSync(service_->TranslateProductDescription(100 + i, 30, 1, 1, 2))) ++ok;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), kN);
  // The bound allows for slow starts yet still proves concurrency: with only six running at a
  // time, 24 translations would need four rounds of 1 s and miss it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4000));
}

// A translation of `account` on a thread of its own.
std::future<Result<model::ProductDescription>> translateAside(ProductDescriptionService& s,
                                                              std::uint64_t account) {
  // The async policy forces a thread at once; a deferred call would not start until get(). The
  // service is captured by reference and must outlive the future.
  return std::async(std::launch::async, [&s, account] {
    return RunSync(s.TranslateProductDescription(account, 30, 1, 1, 2));
  });
}

TEST_F(ProductTranslateTest, OneAccountHasAtMostItsLimitRunning) {
  fake_.Hold();
  std::vector<std::future<Result<model::ProductDescription>>> held;
  std::future<Result<model::ProductDescription>> other;
  // Declared after the futures so that it is destroyed before them. The destructor of a future
  // from std::async waits for its thread, so a failed ASSERT would hang here if the fake were
  // still holding the answers.
  ReleaseAtExit release{fake_};
  for (size_t i = 0; i < kPerAccount; ++i) held.push_back(translateAside(*service_, 5));
  // Once all four requests have arrived, the account's slots are certainly taken and the next call
  // must be refused.
  ASSERT_TRUE(fake_.WaitForRequests(kPerAccount));

  auto start = std::chrono::steady_clock::now();
  auto over = RunSync(service_->TranslateProductDescription(5, 30, 1, 1, 2));
  // The refusal has to come without waiting for a slot, since no slot can become free while the
  // fake holds its answers.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  ASSERT_FALSE(over);
  EXPECT_TRUE(over.error().is(ErrTooManyTranslations)) << over.error().text();
  EXPECT_EQ(fake_.requests().size(), kPerAccount) << "nothing is sent for a refused one";

  other = translateAside(*service_, 6);
  EXPECT_TRUE(fake_.WaitForRequests(kPerAccount + 1)) << "another account goes on";
  // Still four: the refused call neither kept a slot nor released somebody else's.
  EXPECT_EQ(service_->Translations().InUse(5), kPerAccount);

  fake_.Release();
  for (auto& f : held) EXPECT_TRUE(f.get());
  EXPECT_TRUE(other.get());
  EXPECT_EQ(service_->Translations().InUse(5), 0u);
  EXPECT_EQ(service_->Translations().InUse(6), 0u);
}

// Every way out of a translation gives its slot back.
TEST_F(ProductTranslateTest, FailedTranslationsGiveTheirSlotBack) {
  // One round more than the limit: if just one of the two failures kept its slot, four rounds
  // would use them all up and the fifth would be refused.
  for (size_t i = 0; i < kPerAccount + 1; ++i) {
    auto noRow = RunSync(service_->TranslateProductDescription(5, 30, 1, 3, 2));
    ASSERT_FALSE(noRow);
    EXPECT_FALSE(noRow.error().is(ErrTooManyTranslations));
    auto noLang = RunSync(service_->TranslateProductDescription(5, 30, 1, 1, 99));
    EXPECT_FALSE(noLang.error().is(ErrTooManyTranslations));
  }
  // The same check for a failure that happens after the request was sent.
  fake_.SetAnswer(500, R"({"error":{"message":"boom","type":"server_error"}})");
  for (size_t i = 0; i < kPerAccount + 1; ++i) {
    auto failed = RunSync(service_->TranslateProductDescription(5, 30, 1, 1, 2));
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().is(ErrOpenAIResponseFail)) << failed.error().text();
  }
  EXPECT_EQ(service_->Translations().InUse(5), 0u);
}

// One thread and one place in the queue: the third call is refused at once, nothing is sent for
// it, and its account's slot is free again.
TEST_F(ProductTranslateTest, AFullOutgoingLaneAnswersBusyAtOnce) {
  // Declared before the service that uses it, so it is destroyed after it.
  Lane small("outgoing", 1, 1);
  auto s = serviceWith({}, &small);
  fake_.Hold();
  std::vector<std::future<Result<model::ProductDescription>>> held;
  ReleaseAtExit release{fake_};
  held.push_back(translateAside(*s, 1));
  // The first translation must have left the queue for the only thread before the second starts,
  // or the second could find the one place occupied.
  ASSERT_TRUE(fake_.WaitForRequests(1));
  held.push_back(translateAside(*s, 2));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // A queued translation sends no request the fake could wait for, so the lane's own count is
  // polled, for ten seconds at most.
  while (small.stats().queued < 1 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(small.stats().queued, 1u);

  auto start = std::chrono::steady_clock::now();
  auto busy = RunSync(s->TranslateProductDescription(3, 30, 1, 1, 2));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  ASSERT_FALSE(busy);
  EXPECT_TRUE(busy.error().is(ErrServerBusy)) << busy.error().text();
  // A full lane is told apart from a failure of the API, which was never contacted.
  EXPECT_FALSE(busy.error().is(ErrOpenAIResponseFail));
  EXPECT_EQ(s->Translations().InUse(3), 0u);
  EXPECT_EQ(fake_.requests().size(), 1u);

  fake_.Release();
  for (auto& f : held) EXPECT_TRUE(f.get());
  // The queued translation was sent after the release and the refused one never was, which makes
  // two requests for three calls.
  EXPECT_EQ(fake_.requests().size(), 2u);
}

}  // namespace
}  // namespace qel::product
