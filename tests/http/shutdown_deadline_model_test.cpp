// SIGTERM while a machine translation waits for a model that never answers: the call is
// abandoned at the shutdown deadline, the process ends within it plus a second, and the
// product's stored texts are as they were.
#include <gtest/gtest.h>

#include <future>
#include <string>

#include "support/fake_openai.hpp"
#include "support/shutdown_deadline_test.hpp"

namespace qel::test {
namespace {

constexpr const char* kTranslate =
    "/api/v1/restricted/product-description/translate-product-description?productID=1&"
    "productShopID=1&productFromLangID=1&productToLangID=2";

class ShutdownWhileTheModelIsSilent : public ShutdownDeadlineTest {
 protected:
  void TearDown() override {
    ShutdownDeadlineTest::TearDown();
    fake_.Release();
  }

  // Every stored text of product 1, in one string.
  std::string storedTexts() {
    auto rows = db().pool().query(
        "SELECT CONCAT_WS('|', id_shop, id_lang, name, description, description_short, "
        "meta_title, meta_description, link_rewrite) FROM ps_product_lang WHERE id_product = 1 "
        "ORDER BY id_shop, id_lang");
    EXPECT_TRUE(rows) << rows.error().text();
    std::string out;
    if (rows) {
      for (const auto& row : *rows) out += row.str(0) + "\n";
    }
    return out;
  }

  FakeOpenAI fake_;
};

TEST_F(ShutdownWhileTheModelIsSilent, SigtermEndsTheProcessAtTheDeadline) {
  fake_.Hold();
  // The call's own time-out is far beyond the deadline: only the abandon can end it in time.
  start({{"OPENAI_API_KEY", FakeOpenAI::kAPIKey},
         {"OPENAI_BASE_URL", fake_.baseURL()},
         {"OPENAI_TIMEOUT", "120s"}});
  if (HasFatalFailure()) return;
  std::string token = demoToken();
  ASSERT_FALSE(token.empty());
  const std::string before = storedTexts();
  ASSERT_FALSE(before.empty());

  auto translation = std::async(std::launch::async, [&] {
    return HttpCall(port_, "GET", kTranslate,
                    {{"Authorization", "Bearer " + token}, {"Accept-Language", "en"}}, {},
                    std::chrono::seconds(60));
  });
  ASSERT_TRUE(fake_.WaitForRequests(1, std::chrono::seconds(30)));

  expectExitAtTheDeadline();
  EXPECT_NE(translation.get().status, 200);
  EXPECT_EQ(storedTexts(), before);
}

}  // namespace
}  // namespace qel::test
