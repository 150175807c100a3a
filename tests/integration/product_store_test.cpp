// ProductDescriptionService reading and saving against a real database: the field and markup
// checks write nothing, a missing row is created (also by racing saves), only named columns change.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <latch>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/client_errors.hpp"
#include "i18n/lang_service.hpp"
#include "i18n/langs_repo.hpp"
#include "model/product_description_row.hpp"
#include "product/product_description_service.hpp"
#include "support/test_db.hpp"

namespace qel::product {
namespace {

using Updates = std::map<std::string, std::string>;

class ProductStoreTest : public qel::testing::DbTest {
 protected:
  void SetUp() override {
    qel::testing::DbTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(db().exec(R"sql(
      DELETE FROM ps_product_lang;
      INSERT INTO ps_product_lang (id_product, id_shop, id_lang, description, description_short,
        link_rewrite, meta_description, meta_keywords, meta_title, name, available_now,
        available_later, delivery_in_stock, delivery_out_stock, `usage`)
      VALUES (10, 1, 1, '<p>old</p>', '<p>short</p>', 'old-link', 'meta', 'kw', 'Title', 'Old',
        'now', 'later', 'in', 'out', '<p>use</p>');
    )sql"));
    repo_ = std::make_unique<i18n::LangsRepo>(db().pool());
    langs_ = std::make_unique<i18n::LangService>(*repo_);
    service_ = std::make_unique<ProductDescriptionService>(db().pool(), *langs_,
                                                           OpenAIClient(OpenAISettings{}));
  }

  // The row as stored, or nullopt.
  std::optional<model::ProductDescription> stored(std::uint64_t product, std::uint64_t shop,
                                                  std::uint64_t lang) {
    auto row = db().pool().queryOne(
        fmt::format("SELECT {} FROM ps_product_lang WHERE id_product = ? AND id_shop = ? AND "
                    "id_lang = ?",
                    model::kProductDescriptionColumns),
        {product, shop, lang});
    if (!row) return std::nullopt;
    return model::ProductDescriptionFromRow(*row);
  }
  std::uint64_t rowCount() {
    auto row = db().pool().queryOne("SELECT COUNT(*) FROM ps_product_lang");
    return row ? row->u64(0) : 0;
  }
  // Columns that are NULL in a row (a created row must hold empty texts, not NULLs).
  std::uint64_t nullColumns(std::uint64_t product) {
    auto row = db().pool().queryOne(
        "SELECT (description IS NULL) + (description_short IS NULL) + (link_rewrite IS NULL) + "
        "(meta_description IS NULL) + (meta_keywords IS NULL) + (meta_title IS NULL) + "
        "(name IS NULL) + (available_now IS NULL) + (available_later IS NULL) + "
        "(delivery_in_stock IS NULL) + (delivery_out_stock IS NULL) + (`usage` IS NULL) "
        "FROM ps_product_lang WHERE id_product = ?",
        {product});
    return row ? row->u64(0) : 99;
  }

  std::unique_ptr<i18n::LangsRepo> repo_;
  std::unique_ptr<i18n::LangService> langs_;
  std::unique_ptr<ProductDescriptionService> service_;
};

TEST_F(ProductStoreTest, ReadsTheRowOfTheKey) {
  auto got = service_->GetProductDescription(5, 10, 1, 1);
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(got->ProductID, 10u);
  EXPECT_EQ(got->ShopID, 1u);
  EXPECT_EQ(got->LangID, 1u);
  EXPECT_EQ(got->Description, "<p>old</p>");
  EXPECT_EQ(got->LinkRewrite, "old-link");
  EXPECT_EQ(got->MetaKeywords, "kw");
  EXPECT_EQ(got->Usage, "<p>use</p>");
}

TEST_F(ProductStoreTest, ReadingAMissingRowIsAWrappedNotFound) {
  for (auto [product, shop, lang] : {std::tuple{10, 2, 1}, {10, 1, 2}, {11, 1, 1}}) {
    auto got = service_->GetProductDescription(5, product, shop, lang);
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().is(db::ErrRecordNotFound));
    EXPECT_TRUE(got.error().text().starts_with("database error: ")) << got.error().text();
    EXPECT_EQ(FindClientError(got.error()), nullptr);
  }
}

TEST_F(ProductStoreTest, RefusedSavesWriteNothing) {
  struct Case {
    const char* why;
    Updates updates;
    const ErrorValue& err;
  } cases[] = {
      {"read-only link_rewrite", {{"link_rewrite", "x"}}, ErrBadField},
      {"read-only meta_keywords with a valid field",
       {{"meta_keywords", "x"}, {"name", "New"}},
       ErrBadField},
      {"key column", {{"lang_id", "2"}}, ErrBadField},
      {"key column id_product", {{"id_product", "11"}}, ErrBadField},
      {"letter case", {{"Name", "New"}}, ErrBadField},
      {"names before values", {{"link_rewrite", "x"}, {"description", "no markup"}}, ErrBadField},
      {"empty description", {{"description", ""}, {"name", "New"}}, ErrInvalidHTML},
      {"words as description", {{"description", "just words"}}, ErrInvalidHTML},
      {"broken usage, valid description",
       {{"description", "<p>ok</p>"}, {"usage", "<p>open"}},
       ErrInvalidHTML},
      {"named entity in short description", {{"description_short", "<p>&nbsp;</p>"}},
       ErrInvalidHTML},
  };
  for (const auto& c : cases) {
    for (std::uint64_t product : {10u, 12u}) {  // an existing row and a missing one
      auto res = service_->SaveProductDescription(5, product, 1, 1, c.updates);
      ASSERT_FALSE(res) << c.why;
      EXPECT_TRUE(res.error().is(c.err)) << c.why << ": " << res.error().text();
    }
    auto row = stored(10, 1, 1);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->Name, "Old") << c.why;
    EXPECT_EQ(row->Description, "<p>old</p>") << c.why;
    EXPECT_FALSE(stored(12, 1, 1)) << c.why << ": a refused save created the row";
    EXPECT_EQ(rowCount(), 1u) << c.why;
  }
}

TEST_F(ProductStoreTest, PlainFieldsTakeAnyText) {
  Updates u{{"name", ""}, {"meta_title", "just words & <no> markup"}, {"meta_description", ""}};
  ASSERT_TRUE(service_->SaveProductDescription(5, 10, 1, 1, u));
  auto row = stored(10, 1, 1);
  EXPECT_EQ(row->Name, "");
  EXPECT_EQ(row->MetaTitle, "just words & <no> markup");
  EXPECT_EQ(row->MetaDescription, "");
}

TEST_F(ProductStoreTest, UpdatesOnlyTheNamedColumns) {
  Updates u{{"description", "<p>new <b>text</b></p>"},
            {"usage", "<p>new use</p>"},
            {"available_later", "x'); DROP TABLE ps_product_lang; -- `usage`"}};
  ASSERT_TRUE(service_->SaveProductDescription(5, 10, 1, 1, u));
  auto row = stored(10, 1, 1);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->Description, "<p>new <b>text</b></p>");
  EXPECT_EQ(row->Usage, "<p>new use</p>");
  EXPECT_EQ(row->AvailableLater, "x'); DROP TABLE ps_product_lang; -- `usage`");
  EXPECT_EQ(row->DescriptionShort, "<p>short</p>");
  EXPECT_EQ(row->Name, "Old");
  EXPECT_EQ(row->LinkRewrite, "old-link");
  EXPECT_EQ(row->AvailableNow, "now");
}

TEST_F(ProductStoreTest, EveryWritableFieldCanBeSaved) {
  Updates u;
  for (std::string_view f : kWritableFields) u[std::string(f)] = "<p>" + std::string(f) + "</p>";
  ASSERT_TRUE(service_->SaveProductDescription(5, 10, 1, 1, u));
  auto row = stored(10, 1, 1);
  EXPECT_EQ(row->Description, "<p>description</p>");
  EXPECT_EQ(row->DescriptionShort, "<p>description_short</p>");
  EXPECT_EQ(row->MetaDescription, "<p>meta_description</p>");
  EXPECT_EQ(row->MetaTitle, "<p>meta_title</p>");
  EXPECT_EQ(row->Name, "<p>name</p>");
  EXPECT_EQ(row->AvailableNow, "<p>available_now</p>");
  EXPECT_EQ(row->AvailableLater, "<p>available_later</p>");
  EXPECT_EQ(row->Usage, "<p>usage</p>");
}

TEST_F(ProductStoreTest, EmptySaveCreatesAMissingRowWithEmptyTexts) {
  ASSERT_TRUE(service_->SaveProductDescription(5, 20, 3, 2, {}));
  auto row = stored(20, 3, 2);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->Description, "");
  EXPECT_EQ(row->Usage, "");
  EXPECT_EQ(nullColumns(20), 0u);
  // On an existing row it changes nothing.
  ASSERT_TRUE(service_->SaveProductDescription(5, 10, 1, 1, {}));
  EXPECT_EQ(stored(10, 1, 1)->Name, "Old");
  EXPECT_EQ(rowCount(), 2u);
}

TEST_F(ProductStoreTest, SaveOnAMissingRowCreatesItWithTheFields) {
  ASSERT_TRUE(service_->SaveProductDescription(5, 21, 1, 2, {{"name", "Mug"}}));
  auto row = stored(21, 1, 2);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->Name, "Mug");
  EXPECT_EQ(row->Description, "");
}

// Two saves racing on a missing key must both succeed (the second insert meets the key).
TEST_F(ProductStoreTest, RacingSavesOnAMissingRowAllSucceed) {
  constexpr int kSavers = 8;
  for (int round = 0; round < 5; ++round) {
    std::uint64_t product = 100 + round;
    std::latch start(kSavers);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    const std::string_view fields[kSavers] = {"name",          "meta_title",     "meta_description",
                                              "available_now", "available_later", "name",
                                              "meta_title",    "available_now"};
    for (int i = 0; i < kSavers; ++i) {
      threads.emplace_back([&, i] {
        start.arrive_and_wait();
        auto res = service_->SaveProductDescription(5, product, 1, 1,
                                                    {{std::string(fields[i]), "v"}});
        if (!res) {
          ADD_FAILURE() << res.error().text();
          ++failures;
        }
      });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    auto row = stored(product, 1, 1);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->Name, "v");
    EXPECT_EQ(row->AvailableLater, "v");
  }
}

TEST_F(ProductStoreTest, IdsOutsideTheColumnRangeAreADatabaseErrorNotAnotherRow) {
  std::uint64_t huge = 1ull << 40;  // beyond the shop's int unsigned key columns
  auto res = service_->SaveProductDescription(5, huge, 1, 1, {{"name", "x"}});
  ASSERT_FALSE(res);
  EXPECT_TRUE(res.error().text().starts_with("database error: ")) << res.error().text();
  EXPECT_EQ(rowCount(), 1u);
}

}  // namespace
}  // namespace qel::product
