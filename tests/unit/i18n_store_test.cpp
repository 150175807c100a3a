// The translation store: lookup order, key resolution, loads that replace, selections.
#include <gtest/gtest.h>

#include <atomic>
#include <boost/json/serialize.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "i18n/lookup.hpp"
#include "i18n/translations_store.hpp"

namespace qel::i18n {
namespace {

model::Translation row(std::uint64_t lang, std::string scope, std::string component,
                       std::string key, std::optional<std::string> data) {
  model::Translation t;
  t.LangID = lang;
  t.Scope.Name = std::move(scope);
  t.Component.Name = std::move(component);
  t.Key = std::move(key);
  t.Data = std::move(data);
  return t;
}

std::vector<model::Translation> seed() {
  return {
      row(1, "Backend", "be", "message_ok", "OK pl"),
      row(1, "Backend", "error", "err_invalid_body", "Zle cialo"),
      row(1, "Backend", "a", "b.c", "deep"),
      row(1, "Backend", "be", "null_text", std::nullopt),
      row(1, "Backend", "be", "percent", "100%% sure"),
      row(1, "Frontend", "menu", "home", "Start"),
      row(1, "Frontend", "buttons", "save", "Zapisz"),
      row(2, "Backend", "be", "message_ok", "OK en"),
  };
}

TEST(I18nStoreGet, TestsInOrderAndStopsAtFirstFailure) {
  TranslationsStore store;
  ASSERT_TRUE(store.LoadTranslations(seed()));
  struct Case {
    std::uint64_t lang;
    std::string scope, component, key;
    const ErrorValue* err;
    std::string text;
  };
  const std::vector<Case> cases = {
      {0, "", "", "", &ErrLangIsoEmpty, "lang_id_empty"},
      {0, "Backend", "be", "message_ok", &ErrLangIsoEmpty, "lang_id_empty"},
      {7, "", "", "", &ErrLangIsoNotFoundInCache, "lang_id_not_in_cache: 7"},
      {1, "", "be", "x", &ErrScopeEmpty, "scope_empty"},
      {1, "Nope", "", "", &ErrScopeNotFoundInCache, "scope_not_in_cache: Nope"},
      {1, "Backend", "", "", &ErrComponentEmpty, "component_empty"},
      {1, "Backend", "zz", "", &ErrComponentNotFoundInCache, "component_not_in_cache: zz"},
      {1, "Backend", "be", "", &ErrKeyEmpty, "key_empty"},
      {1, "Backend", "be", "missing", &ErrKeyNotFoundInCache, "key_invalid_in_cache: missing"},
      {1, "Backend", "be", "message_ok", nullptr, "OK pl"},
      {2, "Backend", "be", "message_ok", nullptr, "OK en"},
      // The stored text is returned raw by Get; only T___ formats it.
      {1, "Backend", "be", "percent", nullptr, "100%% sure"},
  };
  for (const Case& c : cases) {
    GetResult r = store.Get(c.lang, c.scope, c.component, c.key);
    EXPECT_EQ(r.error, c.err) << c.lang << "/" << c.scope << "/" << c.component << "/" << c.key;
    EXPECT_EQ(r.text, c.text);
  }
}

TEST(I18nLookup, BeforeAnyLoadEveryKeyIsItself) {
  // The process store starts empty; this runs before any test loads it (gtest keeps file order
  // within a binary, and no earlier test touches TransStore()).
  EXPECT_EQ(T___(1, "email.email_greeting"), "email.email_greeting");
  EXPECT_EQ(T___(1, "error.err_invalid_body"), "error.err_invalid_body");
}

TEST(I18nLookup, KeyResolution) {
  ASSERT_TRUE(TransStore().LoadTranslations(seed()));
  struct Case {
    std::uint64_t lang;
    std::string key, want;
  };
  const std::vector<Case> cases = {
      {1, "message_ok", "OK pl"},  // no dot: component be
      {2, "message_ok", "OK en"},
      {1, "error.err_invalid_body", "Zle cialo"},     // component error
      {1, "a.b.c", "deep"},                           // first dot splits, the rest is the key
      {1, "", ""},                                    // empty key: itself
      {1, "error.", "error."},                        // empty key part
      {1, ".err_invalid_body", ".err_invalid_body"},  // empty component
      {1, "be.message_ok", "OK pl"},
      {1, "null_text", ""},             // NULL data is a hit with the empty text
      {1, "percent", "100% sure"},      // stored texts always pass the formatter
      {0, "message_ok", "message_ok"},  // no language
      {9, "message_ok", "message_ok"},  // language not loaded
      {1, "menu.home", "menu.home"},    // only scope Backend is looked at
  };
  for (const Case& c : cases) EXPECT_EQ(T___(c.lang, c.key), c.want) << c.lang << " " << c.key;
}

TEST(I18nLookup, ParamsAreSubstituted) {
  ASSERT_TRUE(TransStore().LoadTranslations(
      {row(1, "Backend", "email", "greet", "Hello %s, you have %d mails")}));
  EXPECT_EQ(T___(1, "email.greet", {std::string("Ann"), std::int64_t{3}}),
            "Hello Ann, you have 3 mails");
}

TEST(I18nStoreLoad, ReplacesAndNeverMerges) {
  TranslationsStore store;
  ASSERT_TRUE(store.LoadTranslations(seed()));
  ASSERT_TRUE(store.ReloadTranslations({row(3, "Backend", "be", "only", "x")}));
  EXPECT_EQ(store.Get(1, "Backend", "be", "message_ok").error, &ErrLangIsoNotFoundInCache);
  EXPECT_EQ(store.Get(3, "Backend", "be", "only").text, "x");
  EXPECT_EQ(**store.GetTranslationsJson(0, "", {}), R"({"3":{"Backend":{"be":{"only":"x"}}}})");
  EXPECT_EQ(**store.GetTranslationsJson(3, "", {}), R"({"3":{"Backend":{"be":{"only":"x"}}}})");
  EXPECT_FALSE(store.GetTranslationsJson(1, "", {}));
  // A later duplicate row wins, as the rows are applied in order.
  ASSERT_TRUE(store.LoadTranslations(
      {row(1, "Backend", "be", "k", "first"), row(1, "Backend", "be", "k", "second")}));
  EXPECT_EQ(store.Get(1, "Backend", "be", "k").text, "second");
}

TEST(I18nStoreLoad, HandedOutTreesStayUnchangedAfterReload) {
  TranslationsStore store;
  ASSERT_TRUE(store.LoadTranslations(seed()));
  auto before = store.GetTranslations(1, "", {});
  ASSERT_TRUE(before);
  ASSERT_TRUE(store.LoadTranslations({row(1, "Backend", "be", "message_ok", "changed")}));
  EXPECT_EQ(before->at(1)->at("Backend")->at("be")->at("message_ok"), "OK pl");
  EXPECT_EQ(before->at(1)->size(), 2u);
}

// Names of the selection as "lang/scope/component" paths, to compare whole shapes at once.
std::vector<std::string> shape(const TranslationResponse& t) {
  std::vector<std::string> out;
  for (const auto& [lang, scopes] : t) {
    for (const auto& [scope, comps] : *scopes) {
      for (const auto& [comp, keys] : *comps) {
        out.push_back(std::to_string(lang) + "/" + scope + "/" + comp);
      }
    }
  }
  return out;
}

TEST(I18nStoreGetTranslations, SelectionRules) {
  TranslationsStore store;
  ASSERT_TRUE(store.LoadTranslations(seed()));
  using V = std::vector<std::string>;
  struct Case {
    std::uint64_t lang;
    std::string scope;
    V components;
    std::optional<V> want;  // nullopt: fails
  };
  const V all = {"1/Backend/a",        "1/Backend/be",    "1/Backend/error",
                 "1/Frontend/buttons", "1/Frontend/menu", "2/Backend/be"};
  const V lang1(all.begin(), all.end() - 1);
  const std::vector<Case> cases = {
      {0, "", {}, all},
      {0, "Nope", {"zz"}, all},  // language 0 ignores the rest
      {1, "", {}, lang1},
      {1, "", {"zz"}, lang1},  // empty scope ignores components
      {1, "Frontend", {}, V{"1/Frontend/buttons", "1/Frontend/menu"}},
      {1, "Frontend", {"menu"}, V{"1/Frontend/menu"}},
      {1, "Frontend", {"menu", "buttons"}, V{"1/Frontend/buttons", "1/Frontend/menu"}},
      {1, "Frontend", {"menu", "nope"}, std::nullopt},  // one missing fails the whole
      {1, "Frontend", {"menu,buttons"}, std::nullopt},
      {1, "Nope", {}, std::nullopt},
      {7, "", {}, std::nullopt},
      {static_cast<std::uint64_t>(-1), "", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    auto r = store.GetTranslations(c.lang, c.scope, c.components);
    // The cached JSON answers the same selection as the tree.
    auto text = store.GetTranslationsJson(c.lang, c.scope, c.components);
    SCOPED_TRACE(std::to_string(c.lang) + " " + c.scope);
    if (!c.want) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().text(), "invalid translation arguments");
      EXPECT_EQ(r.error().identity(), nullptr);
      ASSERT_FALSE(text);
      EXPECT_EQ(text.error().text(), "invalid translation arguments");
    } else {
      ASSERT_TRUE(r);
      EXPECT_EQ(shape(*r), *c.want);
      ASSERT_TRUE(text);
      EXPECT_EQ(**text, boost::json::serialize(ToJson(*r)));
    }
  }
}

TEST(I18nStoreGetTranslations, JsonHasDecimalIdsSortedAsText) {
  TranslationsStore store;
  ASSERT_TRUE(store.LoadTranslations({row(10, "S", "c", "k", "ten"), row(2, "S", "c", "k", "two"),
                                      row(2, "S", "c", "j", std::nullopt)}));
  auto r = store.GetTranslations(0, "", {});
  ASSERT_TRUE(r);
  EXPECT_EQ(boost::json::serialize(ToJson(*r)),
            R"({"10":{"S":{"c":{"k":"ten"}}},"2":{"S":{"c":{"j":"","k":"two"}}}})");
}

// Every load writes the same generation number into all its texts; a lookup that saw two
// different numbers in one tree would have seen a half-built or mixed tree.
TEST(I18nStoreConcurrency, LookupsDuringReloadsSeeWholeTrees) {
  TranslationsStore store;
  auto build = [](int gen) {
    std::vector<model::Translation> rows;
    for (int k = 0; k < 200; ++k) {
      rows.push_back(row(1, "Backend", "c" + std::to_string(k % 7), "k" + std::to_string(k),
                         std::to_string(gen)));
    }
    return rows;
  };
  ASSERT_TRUE(store.LoadTranslations(build(0)));
  std::atomic<bool> stop{false};
  std::atomic<int> mixed{0}, misses{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 8; ++t) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        auto tree = store.GetTranslations(1, "Backend", {});
        if (!tree) {
          ++misses;
          continue;
        }
        std::string seen;
        for (const auto& [comp, keys] : *tree->at(1)->at("Backend")) {
          for (const auto& [k, v] : *keys) {
            if (seen.empty()) seen = v;
            if (v != seen) ++mixed;
          }
        }
        if (!store.Get(1, "Backend", "c3", "k3").ok()) ++misses;
      }
    });
  }
  for (int gen = 1; gen <= 300; ++gen) ASSERT_TRUE(store.ReloadTranslations(build(gen)));
  stop = true;
  for (auto& th : readers) th.join();
  EXPECT_EQ(mixed.load(), 0);
  EXPECT_EQ(misses.load(), 0);
  EXPECT_EQ(store.Get(1, "Backend", "c0", "k0").text, "300");
}

}  // namespace
}  // namespace qel::i18n
