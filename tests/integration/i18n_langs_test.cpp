// LangsRepo and LangService against a real database: soft deletion, lowest id first, empty
// conditions, the translation load and reloads (also with the database gone).
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "i18n/lang_service.hpp"
#include "i18n/langs_repo.hpp"
#include "i18n/lookup.hpp"
#include "i18n/translations_store.hpp"
#include "support/test_db.hpp"

namespace qel::i18n {
namespace {

// Ids 1..5: pl (default, inactive), en (active), de (deleted, default), fr (default, active),
// cs (active). Translations: pl and en in Backend, and a row of the deleted de.
constexpr const char* kFixture = R"sql(
DELETE FROM qel_translations; DELETE FROM qel_scopes; DELETE FROM qel_components;
DELETE FROM qel_language;
INSERT INTO qel_language (id, created_at, deleted_at, name, iso_code, lang_code, date_format,
  date_format_short, rtl, is_default, active, flag) VALUES
 (1, '2024-01-02 03:04:05.000', NULL, 'Polski', 'pl', 'pl-PL', 'dd.MM.yyyy', 'dd.MM', 0, 1, 0, 'pl'),
 (2, '2024-01-02 03:04:05.000', NULL, 'English', 'en', 'en-GB', 'MM/dd/yyyy', 'MM/dd', 0, 0, 1, 'gb'),
 (3, '2024-01-02 03:04:05.000', '2024-02-01 00:00:00.000', 'Deutsch', 'de', 'de-DE', 'd', 'd', 0, 1, 1, 'de'),
 (4, '2024-01-02 03:04:05.000', NULL, 'Francais', 'fr', 'fr-FR', 'd', 'd', 0, 1, 1, 'fr'),
 (5, '2024-01-02 03:04:05.000', NULL, 'Cestina', 'cs', 'cs-CZ', 'd', 'd', 0, 0, 1, 'cz');
INSERT INTO qel_scopes (id, name) VALUES (1, 'Backend'), (2, 'Frontend');
INSERT INTO qel_components (id, name) VALUES (1, 'be'), (2, 'error'), (3, 'menu');
INSERT INTO qel_translations (lang_id, scope_id, component_id, `key`, data) VALUES
 (1, 1, 1, 'message_ok', 'OK'),
 (1, 1, 2, 'err_invalid_body', 'Nieprawidlowe dane'),
 (1, 1, 1, 'empty_text', NULL),
 (2, 1, 1, 'message_ok', 'Fine'),
 (2, 2, 3, 'home', 'Home'),
 (3, 1, 1, 'message_ok', 'Gut');
)sql";

// SetUp rewrites the four i18n tables with kFixture before each test, so a test may update or
// delete rows without the next one noticing. The ids are fixed, which lets the tests compare with
// plain numbers.
class I18nLangsTest : public testing::DbTest {
 protected:
  void SetUp() override {
    testing::DbTest::SetUp();
    // A skip or a fatal failure in the base SetUp only returns from that function, so this one has
    // to stop by itself before it touches db().
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(db().exec(kFixture));
  }
  LangsRepo repo() { return LangsRepo(db().pool()); }
};

// Row 1 drops out as inactive and row 3 as deleted although its active flag is 1, which leaves 2,
// 4 and 5.
TEST_F(I18nLangsTest, ActiveLanguagesExcludeInactiveAndDeleted) {
  LangsRepo r = repo();
  auto langs = RunSync(r.GetActiveAsync());
  ASSERT_TRUE(langs) << langs.error().text();
  std::vector<std::uint64_t> ids;
  for (const auto& l : *langs) ids.push_back(l.ID);
  // The order of the list is not part of what is tested, so the ids are sorted before the
  // comparison.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::uint64_t>{2, 4, 5}));
  const model::Language& en =
      *std::find_if(langs->begin(), langs->end(), [](const auto& l) { return l.ID == 2; });
  EXPECT_EQ(en.Name, "English");
  EXPECT_EQ(en.IsoCode, "en");
  EXPECT_EQ(en.LangCode, "en-GB");
  EXPECT_EQ(en.Flag, "gb");
  EXPECT_FALSE(en.DeletedAt);
}

// Cases are collected first and checked in one loop at the end. Rows 1, 3 and 4 are all marked
// default: 3 is deleted and 1 is lower than 4, so the default is 1, active or not.
TEST_F(I18nLangsTest, SingleLookupsTakeTheLowestNonDeletedId) {
  LangsRepo r = repo();
  // Each lookup comes twice: reading the whole record and reading only the id must agree.
  auto id = [](Result<model::Language> l) -> Result<std::uint64_t> {
    if (!l) return Fail(l.error());
    return l->ID;
  };
  struct Case {
    std::string name;
    Result<std::uint64_t> got;
    std::uint64_t want;  // 0: not found
  };
  std::vector<Case> cases;
  // Two passes over the same eleven lookups give 22 cases; the suffix in the name tells which form
  // failed.
  for (bool idOnly : {false, true}) {
    std::string form = idOnly ? " (id only)" : "";
    auto byIso = [&](std::string_view code) {
      return idOnly ? RunSync(r.GetIDByISOCodeAsync(std::string(code))) : id(r.GetByISOCode(code));
    };
    auto byId = [&](std::uint64_t n) {
      return idOnly ? RunSync(r.GetIDByIdAsync(n)) : id(r.GetById(n));
    };
    cases.push_back({"default is inactive pl, lower than fr" + form,
                     idOnly ? RunSync(r.GetDefaultIDAsync()) : id(r.GetDefault()), 1});
    cases.push_back({"iso en" + form, byIso("en"), 2});
    cases.push_back({"iso of a deleted language" + form, byIso("de"), 0});
    cases.push_back({"iso matches no row" + form, byIso("xx"), 0});
    // Spliced into the SQL text, this would match rows and answer an id. Not found shows that it
    // was compared as a plain value.
    cases.push_back({"iso with a quote stays a value" + form, byIso("' OR 1=1 -- "), 0});
    // With no condition on the code, only the rule of the lowest non-deleted id remains, so the
    // answer is 1 and not an error.
    cases.push_back({"empty iso adds no condition" + form, byIso(""), 1});
    cases.push_back({"id 2" + form, byId(2), 2});
    cases.push_back({"inactive id 1" + form, byId(1), 1});
    cases.push_back({"deleted id 3" + form, byId(3), 0});
    cases.push_back({"missing id" + form, byId(99), 0});
    cases.push_back({"id 0 adds no condition" + form, byId(0), 1});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 0 can stand for not found because the fixture's ids start at 1. The kind of error is checked
    // too, so a failed query cannot pass for a missing row.
    if (c.want == 0) {
      ASSERT_FALSE(c.got);
      EXPECT_TRUE(c.got.error().is(db::ErrRecordNotFound)) << c.got.error().text();
    } else {
      ASSERT_TRUE(c.got) << c.got.error().text();
      EXPECT_EQ(*c.got, c.want);
    }
  }
}

TEST_F(I18nLangsTest, NoDefaultAndNoActiveLanguage) {
  // The same state is an error for the single lookup but a success with an empty list for the list
  // of active languages.
  ASSERT_TRUE(db().exec("UPDATE qel_language SET is_default = 0, active = 0"));
  LangsRepo r = repo();
  auto def = r.GetDefault();
  ASSERT_FALSE(def);
  EXPECT_TRUE(def.error().is(db::ErrRecordNotFound));
  auto active = RunSync(r.GetActiveAsync());
  ASSERT_TRUE(active);
  EXPECT_TRUE(active->empty());
}

TEST_F(I18nLangsTest, AllTranslationsCarryTheirScopeComponentAndLanguage) {
  LangsRepo r = repo();
  auto rows = RunSync(r.GetAllTranslationsAsync());
  ASSERT_TRUE(rows) << rows.error().text();
  // Three rows of pl, two of en and the one of the deleted de.
  ASSERT_EQ(rows->size(), 6u);
  // Counts the rows that reached a branch below. Without it the checks inside the conditions could
  // pass by never running.
  int seen = 0;
  for (const model::Translation& t : *rows) {
    if (t.LangID == 1 && t.Key == "err_invalid_body") {
      ++seen;
      EXPECT_EQ(t.Scope.Name, "Backend");
      EXPECT_EQ(t.Component.Name, "error");
      EXPECT_EQ(t.ComponentID, 2u);
      EXPECT_EQ(t.Language.ID, 1u);
      EXPECT_EQ(t.Language.Name, "Polski");
      EXPECT_EQ(t.Data, "Nieprawidlowe dane");
    }
    if (t.Key == "empty_text") {
      ++seen;
      // NULL in the data column arrives as no value.
      EXPECT_FALSE(t.Data);
    }
    if (t.LangID == 3) {
      ++seen;  // the deleted language's row stays, without its language record
      EXPECT_EQ(t.Language.ID, 0u);
      EXPECT_EQ(t.Scope.Name, "Backend");
    }
  }
  EXPECT_EQ(seen, 3);
}

TEST_F(I18nLangsTest, LoadFillsTheStoreAndReloadReplacesIt) {
  LangsRepo r = repo();
  LangService svc(r);
  ASSERT_TRUE(svc.LoadTranslations());
  // A key of component be is looked up bare, while one of component error needs the component's
  // name in front, as on the next line.
  EXPECT_EQ(T___(1, "message_ok"), "OK");
  EXPECT_EQ(T___(1, "error.err_invalid_body"), "Nieprawidlowe dane");
  // A row with NULL data still exists in the store and gives an empty text. Once the row is
  // deleted and reloaded, the same lookup gives the key itself.
  EXPECT_EQ(T___(1, "empty_text"), "");
  EXPECT_EQ(T___(3, "message_ok"), "Gut");  // soft-deleted language, still loaded

  // One row goes and one changes, so the reload has to replace the tree: merging new rows into the
  // old one would leave empty_text behind.
  ASSERT_TRUE(
      db().exec("DELETE FROM qel_translations WHERE `key` = 'empty_text';"
                "UPDATE qel_translations SET data = 'OK!' WHERE lang_id = 1 AND "
                "`key` = 'message_ok'"));
  EXPECT_EQ(T___(1, "message_ok"), "OK");  // the store never reads the database itself
  ASSERT_TRUE(RunSync(svc.ReloadTranslationsAsync()));
  EXPECT_EQ(T___(1, "message_ok"), "OK!");
  EXPECT_EQ(T___(1, "empty_text"), "empty_text");
}

TEST_F(I18nLangsTest, ReloadWithTheDatabaseGoneKeepsTheTree) {
  LangsRepo r = repo();
  LangService svc(r);
  ASSERT_TRUE(svc.LoadTranslations());
  config::DatabaseConfig dead = db().config();
  dead.Port = 1;  // nothing listens there
  // Lazy hands out the pool although no server answers on that port, so the failure shows up in
  // the calls below and not here.
  std::unique_ptr<db::Pool> deadPool = db::Pool::Lazy(dead);
  LangsRepo deadRepo(*deadPool);
  LangService deadSvc(deadRepo);
  EXPECT_FALSE(RunSync(deadSvc.ReloadTranslationsAsync()));
  EXPECT_FALSE(deadSvc.LoadTranslations());
  // T___ takes no service, so both services fill the same store; a failed load by deadSvc must not
  // empty what svc loaded.
  EXPECT_EQ(T___(1, "message_ok"), "OK");
  EXPECT_FALSE(deadSvc.GetDefaultLanguage());
}

// Each caller changes a row and then reloads; with shared reads a caller must still see its
// own change, so no answer may come from a read that started before the call.
TEST_F(I18nLangsTest, ConcurrentReloadsEachSeeTheirOwnChange) {
  LangsRepo r = repo();
  LangService svc(r);
  constexpr int kThreads = 8, kRounds = 10;
  // The threads only count, and the totals are checked after the join.
  std::atomic<int> stale{0}, failed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        // The text differs for each thread and round, such as 3-7 for thread 3 in round 7, so a
        // value left from an earlier round counts as stale.
        std::string value = fmt::format("{}-{}", t, i);
        // Each thread writes only its own key, so no other thread can be the reason for a
        // different value. The statement inserts the row or, where it exists, updates its data.
        auto w = db().pool().exec(
            "INSERT INTO qel_translations (lang_id, scope_id, component_id, `key`, data) "
            "VALUES (2, 1, 1, ?, ?) ON DUPLICATE KEY UPDATE data = VALUES(data)",
            {fmt::format("k{}", t), value});
        if (!w || !RunSync(svc.ReloadTranslationsAsync())) {
          ++failed;
          continue;
        }
        // Another thread's reload may replace the store just before this lookup. That is fine only
        // if its read is not older than this thread's write, so the check also catches an older
        // tree installed late.
        if (T___(2, fmt::format("k{}", t)) != value) ++stale;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(stale.load(), 0);
}

}  // namespace
}  // namespace qel::i18n
