// Product search against a real database: id and name matches in one shop and language, the
// collation's case and accent folding, literal % and _, paging with has_more, the same answers
// from the name index and from the scan used before it has loaded, and the index kept in step
// by saves at once and by a reload with the shop's own changes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/lane.hpp"
#include "core/task.hpp"
#include "i18n/lang_service.hpp"
#include "i18n/langs_repo.hpp"
#include "product/product_description_service.hpp"
#include "product/product_search.hpp"
#include "product/search_sync.hpp"
#include "support/test_db.hpp"

namespace qel::product {
namespace {

class ProductSearchTest : public qel::testing::DbTest {
 protected:
  void SetUp() override {
    qel::testing::DbTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(db().exec(R"sql(
      DELETE FROM ps_product_lang;
      INSERT INTO ps_product_lang (id_product, id_shop, id_lang, name) VALUES
        (1, 1, 1, 'Kubek ceramiczny'), (1, 1, 2, 'Ceramic mug'), (1, 1, 3, 'Keramiktasse'),
        (2, 1, 1, 'Żółta łyżka'), (2, 1, 2, 'Yellow spoon'),
        (3, 1, 1, 'Rabat 50% na KUBEK'), (3, 2, 1, 'Kubek w sklepie 2'),
        (4, 1, 1, 'kubek_duzy'), (5, 1, 1, 'Kubek! mały'), (12, 1, 1, 'Talerz 1'),
        (42, 1, 1, 'Produkt 12'), (43, 1, 2, 'Only English 12');
    )sql"));
    repo_ = std::make_unique<i18n::LangsRepo>(db().pool());
    langs_ = std::make_unique<i18n::LangService>(*repo_);
    service_ = std::make_unique<ProductDescriptionService>(
        db().pool(), *langs_, OpenAIClient(OpenAISettings{}), outgoing_, 4);
    load();
  }

  std::uint64_t load(std::uint64_t batch = 5000) {
    return LoadNameIndex(db().pool(), service_->SearchIndex(), [] { return false; }, batch)
        .value();
  }
  std::vector<std::uint64_t> ids(const std::string& q, std::uint64_t shop = 1,
                                 std::uint64_t lang = 1, std::uint64_t limit = 100,
                                 std::uint64_t offset = 0, bool* more = nullptr) {
    auto r = RunSync(service_->SearchProductDescriptions(5, {q, shop, lang, limit, offset}));
    EXPECT_TRUE(r) << r.error().text();
    std::vector<std::uint64_t> out;
    if (!r) return out;
    for (const auto& m : r->matches) out.push_back(m.productID);
    if (more) *more = r->hasMore;
    return out;
  }

  Lane outgoing_{"outgoing", 2, 8};
  std::unique_ptr<i18n::LangsRepo> repo_;
  std::unique_ptr<i18n::LangService> langs_;
  std::unique_ptr<ProductDescriptionService> service_;
};

using Ids = std::vector<std::uint64_t>;

TEST_F(ProductSearchTest, NamesAndIdsInOneShopAndLanguage) {
  struct Case {
    std::string q;
    std::uint64_t shop, lang;
    Ids want;
  } cases[] = {
      {"kubek", 1, 1, {1, 3, 4, 5}},       // case folded, shop 2 and other languages left out
      {"KUBEK", 1, 1, {1, 3, 4, 5}},
      {"ZOŁTA", 1, 1, {2}},                // accents folded as utf8mb4_unicode_ci does ...
      {"zolta", 1, 1, {2}},                // ... and ł as the l people type for it
      {"ŁYŻKA", 1, 1, {2}},
      {"50%", 1, 1, {3}},                  // % is literal
      {"0% na", 1, 1, {3}},
      {"%", 1, 1, {3}},
      {"u_e", 1, 1, {}},                   // _ is literal: as a wildcard it would find "ube"
      {"k_duzy", 1, 1, {4}},
      {"!", 1, 1, {5}},                    // the escape character itself is literal
      {"12", 1, 1, {12, 42}},              // the id first, then the names containing it
      {"43", 1, 1, {}},                    // id 43 has no row in language 1
      {"43", 1, 2, {43}},
      {"kubek", 2, 1, {3}},
      {"mug", 1, 2, {1}},
      {"", 1, 1, {1, 2, 3, 4, 5, 12, 42}},  // nothing asked: every product, by id
      {"nothing like it", 1, 1, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ids(c.q, c.shop, c.lang), c.want) << "q=" << c.q;
    NameIndex unloaded;  // before the first load: the scan of the shop's table
    auto scanned =
        RunSync(SearchProducts(db().pool(), unloaded, {c.q, c.shop, c.lang, 100, 0})).value();
    Ids got;
    for (const auto& m : scanned.matches) got.push_back(m.productID);
    EXPECT_EQ(got, c.want) << "scan q=" << c.q;
  }
}

// The letters the collation keeps apart from the ones typed for them, folded on both sides:
// a name written either way is found by a query written either way, in the index and the scan.
TEST_F(ProductSearchTest, LettersTheCollationKeepsApartAreFoldedBothWays) {
  ASSERT_TRUE(db().exec(R"sql(
    INSERT INTO ps_product_lang (id_product, id_shop, id_lang, name) VALUES
      (100, 1, 4, 'Łyżka stołowa'), (101, 1, 4, 'Smørrebrød brett'), (102, 1, 4, 'Đồng hồ'),
      (103, 1, 4, 'Große Schüssel'), (104, 1, 4, 'Æble skål'), (105, 1, 4, 'Œuvre cœur'),
      (106, 1, 4, 'Kılıç bıçak'), (107, 1, 4, 'lyzka plain'), (108, 1, 4, 'STRASSE');
  )sql"));
  load();
  struct Case {
    std::string q;
    Ids want;
  } cases[] = {
      {"lyzka", {100, 107}},    {"ŁYŻKA", {100, 107}},   {"stolowa", {100}},
      {"smorrebrod", {101}},    {"SMØRREBRØD", {101}},   {"dong", {102}},
      {"ĐỒNG", {102}},          {"grosse", {103}},       {"GROSSE", {103}},
      {"große", {103}},         {"strasse", {108}},      {"straße", {108}},
      {"aeble", {104}},         {"ÆBLE", {104}},         {"oeuvre coeur", {105}},
      {"ŒUVRE", {105}},         {"kilic bicak", {106}},  {"kılıç", {106}},
      {"l", {100, 103, 104, 106, 107}}, {"ss", {103, 108}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ids(c.q, 1, 4), c.want) << "q=" << c.q;
    NameIndex unloaded;
    auto scanned = RunSync(SearchProducts(db().pool(), unloaded, {c.q, 1, 4, 100, 0})).value();
    Ids got;
    for (const auto& m : scanned.matches) got.push_back(m.productID);
    EXPECT_EQ(got, c.want) << "scan q=" << c.q;
  }
  // The answer names the product as the shop's row does, unfolded.
  auto r = RunSync(service_->SearchProductDescriptions(5, {"lyzka stolowa", 1, 4, 10, 0})).value();
  ASSERT_EQ(r.matches.size(), 1u);
  EXPECT_EQ(r.matches[0].name, "Łyżka stołowa");
}

TEST_F(ProductSearchTest, AMatchCarriesTheNameAndEveryLanguageOfTheProduct) {
  auto r = RunSync(service_->SearchProductDescriptions(5, {"ceramic", 1, 2, 10, 0})).value();
  ASSERT_EQ(r.matches.size(), 1u);
  EXPECT_EQ(r.matches[0].productID, 1u);
  EXPECT_EQ(r.matches[0].shopID, 1u);
  EXPECT_EQ(r.matches[0].name, "Ceramic mug");
  EXPECT_EQ(r.matches[0].langIDs, (Ids{1, 2, 3}));
  EXPECT_FALSE(r.hasMore);
}

TEST_F(ProductSearchTest, PagesWithHasMore) {
  bool more = false;
  EXPECT_EQ(ids("kubek", 1, 1, 3, 0, &more), (Ids{1, 3, 4}));
  EXPECT_TRUE(more);
  EXPECT_EQ(ids("kubek", 1, 1, 3, 3, &more), (Ids{5}));
  EXPECT_FALSE(more);
  EXPECT_EQ(ids("kubek", 1, 1, 4, 0, &more), (Ids{1, 3, 4, 5}));
  EXPECT_FALSE(more);
  // The id match is the first entry and is not repeated on later pages.
  EXPECT_EQ(ids("12", 1, 1, 1, 0, &more), (Ids{12}));
  EXPECT_TRUE(more);
  EXPECT_EQ(ids("12", 1, 1, 1, 1, &more), (Ids{42}));
  EXPECT_FALSE(more);
  EXPECT_EQ(ids("12", 1, 1, 5, 2, &more), (Ids{}));
}

TEST_F(ProductSearchTest, SavesKeepTheIndexInStepAtOnce) {
  ASSERT_TRUE(RunSync(service_->SaveProductDescription(5, 2, 1, 1, {{"name", "Niebieska łyżka"}})));
  EXPECT_EQ(ids("niebieska"), (Ids{2}));
  EXPECT_EQ(ids("żółta"), (Ids{}));
  ASSERT_TRUE(RunSync(service_->SaveProductDescription(5, 60, 1, 1, {{"name", "Nowy kubek"}})));
  EXPECT_EQ(ids("nowy"), (Ids{60}));
}

// The shop renames, adds and removes rows behind our back: answers never show what the shop no
// longer has, and the reload brings the index back in step.
TEST_F(ProductSearchTest, TheReloadFollowsTheShopsOwnChanges) {
  ASSERT_TRUE(db().exec(R"sql(
    UPDATE ps_product_lang SET name = 'Szklanka' WHERE id_product = 1 AND id_lang = 1;
    DELETE FROM ps_product_lang WHERE id_product = 4;
    INSERT INTO ps_product_lang (id_product, id_shop, id_lang, name) VALUES (70, 1, 1, 'Kubek nowy');
  )sql"));
  // Before the reload: the renamed and removed rows are already gone from the answer; the new
  // name and the new row are not found yet.
  EXPECT_EQ(ids("kubek"), (Ids{3, 5}));
  EXPECT_EQ(ids("szklanka"), (Ids{}));
  EXPECT_EQ(load(3), 12u);  // small batches: several rounds over the table
  EXPECT_EQ(ids("kubek"), (Ids{3, 5, 70}));
  EXPECT_EQ(ids("szklanka"), (Ids{1}));
}

// A save that commits while a load is reading older rows survives the load's result.
TEST_F(ProductSearchTest, ASaveDuringALoadIsNotUndoneByIt) {
  NameIndex index;
  index.BeginLoad();
  index.Store(1, 1, 9, RunSync(NameWeights(db().pool(), "Nowa nazwa")).value());
  index.Replace({{{1, 1}, {{9, RunSync(NameWeights(db().pool(), "Stara nazwa")).value()}}}});
  std::string wanted = RunSync(NameWeights(db().pool(), "nowa")).value();
  EXPECT_EQ(index.Find(1, 1, wanted, std::nullopt, 0, 10).productIDs, (Ids{9}));
}

TEST(NameIndexWeights, MatchOnlyAtAWeightBoundary) {
  EXPECT_TRUE(ContainsWeights(std::string("\x00\x41\x00\x42", 4), std::string("\x00\x42", 2)));
  // "\x41\x00" occurs at an odd offset only: it straddles two weights.
  EXPECT_FALSE(ContainsWeights(std::string("\x00\x41\x00\x42", 4), std::string("\x41\x00", 2)));
  EXPECT_TRUE(ContainsWeights("anything", ""));
}

// Weights here are two-byte strings made up for the test: "aa" stands for one weight.
TEST(NameIndexWeights, SavedNamesReplaceTheLoadedOnesAndPagesAreCut) {
  NameIndex index;
  index.Replace({{{1, 1}, {{1, "aabb"}, {2, "bbcc"}, {3, "ccbb"}, {4, "abba"}}}});
  using Ids = std::vector<std::uint64_t>;
  // "bb" inside 1, 2, 3; in 4 only across a weight boundary; never across two names.
  EXPECT_EQ(index.Find(1, 1, "bb", std::nullopt, 0, 10).productIDs, (Ids{1, 2, 3}));
  EXPECT_EQ(index.Find(1, 1, "bbcc", std::nullopt, 0, 10).productIDs, (Ids{2}));
  EXPECT_EQ(index.Find(1, 1, "bbbb", std::nullopt, 0, 10).productIDs, (Ids{}));
  index.Store(1, 1, 2, "dddd");
  index.Store(1, 1, 5, "ddbb");
  EXPECT_EQ(index.Find(1, 1, "bb", std::nullopt, 0, 10).productIDs, (Ids{1, 3, 5}));
  EXPECT_EQ(index.Find(1, 1, "dd", 2, 0, 10).productIDs, (Ids{5}));
  auto page = index.Find(1, 1, "", std::nullopt, 1, 2);
  EXPECT_EQ(page.productIDs, (Ids{2, 3}));
  EXPECT_TRUE(page.hasMore);
  EXPECT_FALSE(index.Find(1, 1, "", std::nullopt, 3, 2).hasMore);
  EXPECT_TRUE(index.Find(2, 1, "", std::nullopt, 0, 10).productIDs.empty());
}

TEST(ContainsPattern, EscapesTheLikeWildcardsAndItsEscape) {
  EXPECT_EQ(ContainsPattern("a%b_c!d"), "%a!%b!_c!!d%");
  EXPECT_EQ(ContainsPattern(""), "%%");
}

}  // namespace
}  // namespace qel::product
