// ProductDescriptionService reading and saving against a real database: the field and markup
// checks write nothing, a missing row is created (also by racing saves), only named columns change.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <latch>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/client_errors.hpp"
#include "core/lane.hpp"
#include "core/task.hpp"
#include "i18n/lang_service.hpp"
#include "i18n/langs_repo.hpp"
#include "model/product_description_row.hpp"
#include "product/product_description_service.hpp"
#include "support/product_texts_test.hpp"

namespace qel::product {
namespace {

using Updates = std::map<std::string, std::string>;

// Saves texts through the service and then checks the table with direct queries, so the outcome
// does not rest on the service's own answer. The fixture starts with a single row, product 10 in
// shop 1 and language 1, and the expected row counts build on that. Refused saves must leave this
// row and the count alone, while accepted ones change the named columns or create the missing row.
// Limits, racing saves and ids beyond the key columns are tried in the same way.
class ProductStoreTest : public qel::testing::ProductTextsTest {
 protected:
  // The row as stored, or nullopt.
  std::optional<model::ProductDescription> stored(std::uint64_t product, std::uint64_t shop,
                                                  std::uint64_t lang) {
    // The column list comes from the model, next to ProductDescriptionFromRow, so the query and
    // the mapping of its result stay together when a column is added.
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
    // A failed query counts as 0. The tests expect 1 or 2 rows, so that can't pass unnoticed.
    return row ? row->u64(0) : 0;
  }
  // Columns that are NULL in a row (a created row must hold empty texts, not NULLs).
  std::uint64_t nullColumns(std::uint64_t product) {
    // Each IS NULL yields 1 or 0, so the sum is the number of NULL columns among the twelve. A
    // missing row gives 99, which no real sum can reach. The backticks are needed because usage is
    // a reserved word.
    auto row = db().pool().queryOne(
        "SELECT (description IS NULL) + (description_short IS NULL) + (link_rewrite IS NULL) + "
        "(meta_description IS NULL) + (meta_keywords IS NULL) + (meta_title IS NULL) + "
        "(name IS NULL) + (available_now IS NULL) + (available_later IS NULL) + "
        "(delivery_in_stock IS NULL) + (delivery_out_stock IS NULL) + (`usage` IS NULL) "
        "FROM ps_product_lang WHERE id_product = ?",
        {product});
    return row ? row->u64(0) : 99;
  }

};

TEST_F(ProductStoreTest, ReadsTheRowOfTheKey) {
  auto got = RunSync(service_->GetProductDescription(5, 10, 1, 1));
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
  // Each key differs from the stored one in a single part: shop 2, language 2 or product 11. A
  // query that ignored one part of the key would find the row and fail the test.
  for (auto [product, shop, lang] : {std::tuple{10, 2, 1}, {10, 1, 2}, {11, 1, 1}}) {
    auto got = RunSync(service_->GetProductDescription(5, product, shop, lang));
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().is(db::ErrRecordNotFound));
    EXPECT_TRUE(got.error().text().starts_with("database error: ")) << got.error().text();
    // The missing row is still recognisable through the wrapping, but the error carries no client
    // error.
    EXPECT_EQ(FindClientError(got.error()), nullptr);
  }
}

TEST_F(ProductStoreTest, RefusedSavesWriteNothing) {
  // Cases with two faults fix the order of the checks: field names, then markup, then plain text,
  // then length. For example, a name of 200 characters together with "<" in available_now is
  // reported as not plain text, although the name alone would be too long.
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
      {"image with an error handler",
       {{"description", "<img src=\"x\" onerror=\"alert(document.domain)\"/>"}},
       ErrInvalidHTML},
      {"script in usage", {{"usage", "<p>x</p><script>alert(1)</script>"}}, ErrInvalidHTML},
      {"iframe in short description", {{"description_short", "<iframe src=\"/x\"></iframe>"}},
       ErrInvalidHTML},
      {"encoded javascript link",
       {{"description", "<a href=\"jav&#x61;script:alert(1)\">x</a>"}},
       ErrInvalidHTML},
      {"markup before plain text", {{"description", "<script/>"}, {"name", "<b>"}},
       ErrInvalidHTML},
      {"tag in name", {{"name", "<b>Kubek</b>"}}, ErrFieldNotPlainText},
      {"gt in meta title", {{"meta_title", "a > b"}}, ErrFieldNotPlainText},
      {"plain text before length", {{"name", std::string(200, 'x')}, {"available_now", "<"}},
       ErrFieldNotPlainText},
      {"name of 200 characters", {{"name", std::string(200, 'x')}}, ErrFieldTooLong},
  };
  for (const auto& c : cases) {
    // Both paths are tried because a save would update product 10 but insert product 12; the
    // checks have to come before either.
    for (std::uint64_t product : {10u, 12u}) {  // an existing row and a missing one
      auto res = RunSync(service_->SaveProductDescription(5, product, 1, 1, c.updates));
      ASSERT_FALSE(res) << c.why;
      EXPECT_TRUE(res.error().is(c.err)) << c.why << ": " << res.error().text();
    }
    auto row = stored(10, 1, 1);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->Name, "Old") << c.why;
    EXPECT_EQ(row->Description, "<p>old</p>") << c.why;
    EXPECT_FALSE(stored(12, 1, 1)) << c.why << ": a refused save created the row";
    // The count covers the whole table, so it also catches a row created under another key, as the
    // id_product and lang_id cases might do.
    EXPECT_EQ(rowCount(), 1u) << c.why;
  }
}

TEST_F(ProductStoreTest, PlainFieldsTakeAnyTextWithoutAngleBrackets) {
  // Empty text is accepted here, unlike in a description. "&nbsp;" is refused inside markup, but
  // in a plain field it is just six characters and is stored as typed.
  Updates u{{"name", ""}, {"meta_title", "just words & \"no\" markup; &nbsp;"},
            {"meta_description", ""}};
  ASSERT_TRUE(RunSync(service_->SaveProductDescription(5, 10, 1, 1, u)));
  auto row = stored(10, 1, 1);
  EXPECT_EQ(row->Name, "");
  EXPECT_EQ(row->MetaTitle, "just words & \"no\" markup; &nbsp;");
  EXPECT_EQ(row->MetaDescription, "");
}

// The refusal of a plain or too long field names it, so the message can say which one.
TEST_F(ProductStoreTest, FieldRefusalsCarryTheFieldName) {
  // In the second case both fields are one character over their limits of 512 and 128, yet only
  // the first is reported. In the third, 65536 letters and 7 bytes of tags make 65543 bytes, over
  // the 65535 the column takes.
  struct Case {
    Updates updates;
    const ErrorValue& err;
    std::string field;
  } cases[] = {
      {{{"available_later", "<later>"}}, ErrFieldNotPlainText, "available_later"},
      {{{"meta_description", std::string(513, 'm')}, {"name", std::string(129, 'n')}},
       ErrFieldTooLong, "meta_description"},  // the first in the writable order
      {{{"usage", "<p>" + std::string(65536, 'u') + "</p>"}}, ErrFieldTooLong, "usage"},
  };
  for (const auto& c : cases) {
    auto res = RunSync(service_->SaveProductDescription(5, 10, 1, 1, c.updates));
    ASSERT_FALSE(res) << c.field;
    EXPECT_TRUE(res.error().is(c.err)) << res.error().text();
    // The size is asserted first because the next line reads args()[0], which must exist.
    ASSERT_EQ(res.error().args().size(), 1u);
    EXPECT_EQ(res.error().args()[0], c.field);
  }
}

// The limits are the columns' own: the longest text each column takes is saved and read back
// whole, one character (or, for text columns, one byte) more is refused before the database.
TEST_F(ProductStoreTest, ColumnLimitsAreTheDatabaseColumns) {
  auto repeat = [](std::string_view unit, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += unit;
    return s;
  };
  // The tags take 7 bytes, 3 to open and 4 to close, so the result is exactly the asked number of
  // bytes long. Anything below 7 would wrap around in the unsigned subtraction.
  auto markup = [](size_t bytes) { return "<p>" + std::string(bytes - 7, 'd') + "</p>"; };
  const std::string zet = "\xC5\xBC";            // two bytes, one character
  const std::string emoji = "\xF0\x9F\x98\x80";  // four bytes, one character
  // The short columns are limited in characters and the text columns in bytes, and the multi-byte
  // cases tell the two apart. The name of 127 emoji plus "ab" has 129 characters in 510 bytes: it
  // is refused although it takes fewer bytes than the accepted 128 emoji with 512.
  struct Case {
    std::string field, longest, tooLong;
  } cases[] = {
      {"name", repeat(zet, 128), repeat(zet, 129)},
      {"name", repeat(emoji, 128), repeat(emoji, 127) + "ab"},
      {"meta_title", repeat("t", 128), repeat("t", 129)},
      {"meta_description", repeat(emoji, 512), repeat("m", 513)},
      {"available_now", repeat(zet, 255), repeat(zet, 256)},
      {"available_later", repeat("l", 255), repeat("l", 256)},
      {"description", markup(65535), markup(65536)},
      {"description_short", "<p>" + repeat(zet, 32764) + "</p>",
       "<p>" + repeat(zet, 32765) + "</p>"},  // 65535 and 65537 bytes, far fewer characters
      {"usage", markup(65535), markup(65536)},
  };
  for (const auto& c : cases) {
    // The field alone would not identify the case, since "name" occurs twice; the byte length, 256
    // or 512, does.
    SCOPED_TRACE(c.field + ", " + std::to_string(c.longest.size()) + " bytes");
    auto saved = RunSync(service_->SaveProductDescription(5, 10, 1, 1, {{c.field, c.longest}}));
    ASSERT_TRUE(saved) << saved.error().text();
    // A column name can't be a bound parameter, so it is formatted into the statement; it comes
    // only from the table above. The product id is enough as a key because product 10 has just one
    // row.
    auto row = db().pool().queryOne(
        fmt::format("SELECT `{}` FROM ps_product_lang WHERE id_product = 10", c.field));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->str(0), c.longest);
    auto refused = RunSync(service_->SaveProductDescription(5, 10, 1, 1, {{c.field, c.tooLong}}));
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().is(ErrFieldTooLong)) << refused.error().text();
    auto after = db().pool().queryOne(
        fmt::format("SELECT `{}` FROM ps_product_lang WHERE id_product = 10", c.field));
    // The longest text was stored just before, so this shows that the refused one neither replaced
    // it nor was cut down to fit.
    EXPECT_EQ(after->str(0), c.longest);
  }
}

TEST_F(ProductStoreTest, UpdatesOnlyTheNamedColumns) {
  // The last value holds a quote, a bracket, SQL and backticks. It must come back character for
  // character, as text that had no effect on the statement.
  Updates u{{"description", "<p>new <b>text</b></p>"},
            {"usage", "<p>new use</p>"},
            {"available_later", "x'); DROP TABLE ps_product_lang; -- `usage`"}};
  ASSERT_TRUE(RunSync(service_->SaveProductDescription(5, 10, 1, 1, u)));
  auto row = stored(10, 1, 1);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->Description, "<p>new <b>text</b></p>");
  EXPECT_EQ(row->Usage, "<p>new use</p>");
  EXPECT_EQ(row->AvailableLater, "x'); DROP TABLE ps_product_lang; -- `usage`");
  // The columns not named in the save keep the fixture's texts, including link_rewrite, which the
  // service does not write at all.
  EXPECT_EQ(row->DescriptionShort, "<p>short</p>");
  EXPECT_EQ(row->Name, "Old");
  EXPECT_EQ(row->LinkRewrite, "old-link");
  EXPECT_EQ(row->AvailableNow, "now");
}

TEST_F(ProductStoreTest, EveryWritableFieldCanBeSaved) {
  Updates u;
  // The loop follows kWritableFields, so a field added there is saved here without further work,
  // but it is only checked once it gets its own expectation below.
  for (std::string_view f : kWritableFields) {
    bool markup = std::find(kMustBeHTML.begin(), kMustBeHTML.end(), f) != kMustBeHTML.end();
    // Markup fields need a tag and plain ones may not hold angle brackets, hence the two forms.
    // Each value contains its field's name, so texts that landed in each other's columns would
    // show up.
    u[std::string(f)] = markup ? "<p>" + std::string(f) + "</p>" : "= " + std::string(f);
  }
  ASSERT_TRUE(RunSync(service_->SaveProductDescription(5, 10, 1, 1, u)));
  auto row = stored(10, 1, 1);
  EXPECT_EQ(row->Description, "<p>description</p>");
  EXPECT_EQ(row->DescriptionShort, "<p>description_short</p>");
  EXPECT_EQ(row->MetaDescription, "= meta_description");
  EXPECT_EQ(row->MetaTitle, "= meta_title");
  EXPECT_EQ(row->Name, "= name");
  EXPECT_EQ(row->AvailableNow, "= available_now");
  EXPECT_EQ(row->AvailableLater, "= available_later");
  EXPECT_EQ(row->Usage, "<p>usage</p>");
}

TEST_F(ProductStoreTest, EmptySaveCreatesAMissingRowWithEmptyTexts) {
  ASSERT_TRUE(RunSync(service_->SaveProductDescription(5, 20, 3, 2, {})));
  auto row = stored(20, 3, 2);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->Description, "");
  EXPECT_EQ(row->Usage, "");
  // Counted in SQL, because a NULL could look like an empty string once the row has been read into
  // the model.
  EXPECT_EQ(nullColumns(20), 0u);
  // On an existing row it changes nothing.
  ASSERT_TRUE(RunSync(service_->SaveProductDescription(5, 10, 1, 1, {})));
  EXPECT_EQ(stored(10, 1, 1)->Name, "Old");
  // The fixture's row and the one just created: the empty save on product 10 added nothing.
  EXPECT_EQ(rowCount(), 2u);
}

TEST_F(ProductStoreTest, SaveOnAMissingRowCreatesItWithTheFields) {
  ASSERT_TRUE(RunSync(service_->SaveProductDescription(5, 21, 1, 2, {{"name", "Mug"}})));
  auto row = stored(21, 1, 2);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->Name, "Mug");
  EXPECT_EQ(row->Description, "");
}

// Two saves racing on a missing key must both succeed (the second insert meets the key).
TEST_F(ProductStoreTest, RacingSavesOnAMissingRowAllSucceed) {
  constexpr int kSavers = 8;
  for (int round = 0; round < 5; ++round) {
    // Products 100 to 104, a new one for each round, so every round starts with the row missing
    // and the savers really race to insert it.
    std::uint64_t product = 100 + round;
    std::latch start(kSavers);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    // Some fields occur twice and others once, so savers meet on the same column as well as on
    // different ones. All of them write "v", so the result does not depend on who comes last.
    const std::string_view fields[kSavers] = {"name",          "meta_title",     "meta_description",
                                              "available_now", "available_later", "name",
                                              "meta_title",    "available_now"};
    for (int i = 0; i < kSavers; ++i) {
      threads.emplace_back([&, i] {
        start.arrive_and_wait();
        auto res = RunSync(
            service_->SaveProductDescription(5, product, 1, 1, {{std::string(fields[i]), "v"}}));
        // ADD_FAILURE reports the error but lets the thread go on to its end; the count is checked
        // after the join.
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
    // Only one of the eight savers writes available_later. Its text would be lost if a later save
    // wrote the whole row instead of its own column.
    EXPECT_EQ(row->AvailableLater, "v");
  }
}

TEST_F(ProductStoreTest, IdsOutsideTheColumnRangeAreADatabaseErrorNotAnotherRow) {
  // 2^40 is 1099511627776, while an int unsigned column ends at 4294967295. Cut to 32 bits the id
  // would become 0, and clamped it would become the maximum; the unchanged count shows that no row
  // was created under either.
  std::uint64_t huge = 1ull << 40;  // beyond the shop's int unsigned key columns
  auto res = RunSync(service_->SaveProductDescription(5, huge, 1, 1, {{"name", "x"}}));
  ASSERT_FALSE(res);
  EXPECT_TRUE(res.error().text().starts_with("database error: ")) << res.error().text();
  EXPECT_EQ(rowCount(), 1u);
}

}  // namespace
}  // namespace qel::product
