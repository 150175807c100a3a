/*
 * Builds immutable translation trees from database rows and answers lookups and selections from
 * them, as maps or as JSON text. A load groups the rows in a mutable map, freezes it, serializes
 * the common answers and then swaps a single snapshot pointer under the exclusive lock. Readers
 * hold the shared lock while they use that pointer. Selections share the tree's inner maps, so
 * they stay valid after a later load replaces the snapshot.
 */
#include "i18n/translations_store.hpp"

#include <fmt/format.h>

#include <boost/json/serialize.hpp>
#include <map>
#include <mutex>
#include <utility>

namespace qel::i18n {

namespace {

// The mutable shape used only while a tree is built; it is frozen before it is published.
using Building =
    std::map<std::uint64_t, std::map<std::string, std::map<std::string, KeyMap>, std::less<>>>;

// Works from the inside out: each map is filled through a non-const pointer and becomes const once
// its parent holds it. Key maps are moved out of `b`, which must not be used afterwards; no rows
// give an empty tree.
std::shared_ptr<const TranslationResponse> freeze(Building&& b) {
  auto tree = std::make_shared<TranslationResponse>();
  for (auto& [lang, scopes] : b) {
    auto scopeMap = std::make_shared<ScopeMap>();
    for (auto& [scope, components] : scopes) {
      auto componentMap = std::make_shared<ComponentMap>();
      for (auto& [component, keys] : components) {
        componentMap->emplace(component, std::make_shared<const KeyMap>(std::move(keys)));
      }
      scopeMap->emplace(scope, std::move(componentMap));
    }
    tree->emplace(lang, std::move(scopeMap));
  }
  return tree;
}

// Stores the address of `err`, so pass only an object that outlives the result, such as the
// namespace-scope error constants.
GetResult fail(const ErrorValue& err, std::string text) { return GetResult{std::move(text), &err}; }

Error invalidArguments() { return Error("invalid translation arguments"); }

}  // namespace

// Starts with a snapshot of an empty tree, so `cache_` is never null and readers dereference it
// unchecked.
TranslationsStore::TranslationsStore()
    : cache_(snapshotOf(std::make_shared<const TranslationResponse>())) {}

std::shared_ptr<const TranslationsStore::Snapshot> TranslationsStore::snapshotOf(
    std::shared_ptr<const TranslationResponse> tree) {
  // With languages 1 and 2 this makes three texts: the whole tree and one for each language.
  auto snap = std::make_shared<Snapshot>();
  snap->allJson = std::make_shared<const std::string>(boost::json::serialize(ToJson(*tree)));
  for (const auto& [lang, scopes] : *tree) {
    // Wraps the existing scope map by pointer, so the text has the same outer language level as
    // the full tree without copying any translations.
    TranslationResponse one{{lang, scopes}};
    snap->languageJson.emplace(
        lang, std::make_shared<const std::string>(boost::json::serialize(ToJson(one))));
  }
  // Moved last, because the serialization and the loop above still read `tree`.
  snap->tree = std::move(tree);
  return snap;
}

Result<void> TranslationsStore::LoadTranslations(const std::vector<model::Translation>& rows) {
  Building b;
  for (const model::Translation& t : rows) {
    // When rows repeat the same language, scope, component and key, the last one wins. Missing
    // data is stored as an empty text, so Get finds the key and reports no error.
    b[t.LangID][t.Scope.Name][t.Component.Name].insert_or_assign(t.Key, t.Data.value_or(""));
  }
  std::shared_ptr<const Snapshot> next = snapshotOf(freeze(std::move(b)));
  {
    std::unique_lock lock(mutex_);
    cache_.swap(next);
  }
  // `next` now holds the old tree, released here outside the lock.
  return {};
}

Result<void> TranslationsStore::ReloadTranslations(const std::vector<model::Translation>& rows) {
  return LoadTranslations(rows);
}

GetResult TranslationsStore::Get(std::uint64_t langID, std::string_view scope,
                                 std::string_view component, std::string_view key) const {
  // An empty argument is tested only once the level above was found: an unknown language with an
  // empty scope reports the language, not the scope.
  if (langID == 0) return fail(ErrLangIsoEmpty, "lang_id_empty");
  std::shared_lock lock(mutex_);
  const TranslationResponse& tree = *cache_->tree;
  auto lang = tree.find(langID);
  if (lang == tree.end()) {
    return fail(ErrLangIsoNotFoundInCache, fmt::format("lang_id_not_in_cache: {}", langID));
  }
  if (scope.empty()) return fail(ErrScopeEmpty, "scope_empty");
  auto sc = lang->second->find(scope);
  if (sc == lang->second->end()) {
    return fail(ErrScopeNotFoundInCache, fmt::format("scope_not_in_cache: {}", scope));
  }
  if (component.empty()) return fail(ErrComponentEmpty, "component_empty");
  auto comp = sc->second->find(component);
  if (comp == sc->second->end()) {
    return fail(ErrComponentNotFoundInCache, fmt::format("component_not_in_cache: {}", component));
  }
  if (key.empty()) return fail(ErrKeyEmpty, "key_empty");
  auto it = comp->second->find(key);
  if (it == comp->second->end()) {
    return fail(ErrKeyNotFoundInCache, fmt::format("key_invalid_in_cache: {}", key));
  }
  // The text is copied while the lock is held; a reference into the tree could dangle once a load
  // releases the old snapshot.
  return GetResult{it->second, nullptr};
}

Result<TranslationResponse> TranslationsStore::GetTranslations(
    std::uint64_t langID, std::string_view scope,
    const std::vector<std::string>& components) const {
  std::shared_lock lock(mutex_);
  const TranslationResponse& tree = *cache_->tree;
  // Language 0 ignores scope and components. Only the outer map is copied; its scope maps stay
  // shared.
  if (langID == 0) return TranslationResponse(tree);
  auto lang = tree.find(langID);
  if (lang == tree.end()) return Fail(invalidArguments());
  TranslationResponse out;
  // An empty scope selects the whole language, even when components are named.
  if (scope.empty()) {
    out.emplace(langID, lang->second);
    return out;
  }
  auto sc = lang->second->find(scope);
  if (sc == lang->second->end()) return Fail(invalidArguments());
  if (components.empty()) {
    out.emplace(langID, std::make_shared<const ScopeMap>(ScopeMap{{sc->first, sc->second}}));
    return out;
  }
  auto selected = std::make_shared<ComponentMap>();
  for (const std::string& name : components) {
    auto comp = sc->second->find(name);
    if (comp == sc->second->end()) return Fail(invalidArguments());
    // A name listed twice is kept once, since emplace leaves an existing entry alone.
    selected->emplace(comp->first, comp->second);
  }
  out.emplace(langID, std::make_shared<const ScopeMap>(ScopeMap{{sc->first, std::move(selected)}}));
  return out;
}

Result<std::shared_ptr<const std::string>> TranslationsStore::GetTranslationsJson(
    std::uint64_t langID, std::string_view scope,
    const std::vector<std::string>& components) const {
  {
    std::shared_lock lock(mutex_);
    // The returned pointer keeps this text alive even if a load swaps the snapshot right after the
    // lock is released.
    if (langID == 0) return cache_->allJson;
    if (scope.empty()) {
      auto it = cache_->languageJson.find(langID);
      if (it == cache_->languageJson.end()) return Fail(invalidArguments());
      return it->second;
    }
  }
  // Reached only after the block above gave up its lock: GetTranslations locks `mutex_` itself,
  // and a thread must not lock a shared_mutex it already holds.
  QEL_TRY(TranslationResponse selected, GetTranslations(langID, scope, components));
  return std::make_shared<const std::string>(boost::json::serialize(ToJson(selected)));
}

Result<std::shared_ptr<const std::string>> TranslationsStore::GetComponentListJson(
    std::uint64_t langID, std::string_view scope, const std::vector<std::string>& names) const {
  TranslationResponse out;
  {
    std::shared_lock lock(mutex_);
    const TranslationResponse& tree = *cache_->tree;
    // Only a named language can be missing; 0 on an empty store goes on and yields an empty
    // object.
    if (langID != 0 && !tree.contains(langID)) return Fail(invalidArguments());
    for (const auto& [lang, scopes] : tree) {
      if (langID != 0 && lang != langID) continue;
      auto selected = std::make_shared<ComponentMap>();
      if (auto sc = scopes->find(scope); sc != scopes->end()) {
        for (const std::string& name : names) {
          if (auto comp = sc->second->find(name); comp != sc->second->end()) {
            selected->emplace(comp->first, comp->second);
          }
        }
      }
      // Added even when nothing matched: if language 2 lacks scope "home", its entry is
      // {"2":{"home":{}}}.
      out.emplace(lang, std::make_shared<const ScopeMap>(
                            ScopeMap{{std::string(scope), std::move(selected)}}));
    }
  }
  // Serialized after the lock is released, so a large answer does not hold up a load; `out` owns
  // its share of the maps.
  return std::make_shared<const std::string>(boost::json::serialize(ToJson(out)));
}

// A function-local static is constructed once, on the first call, even when several threads arrive
// together.
TranslationsStore& TransStore() {
  static TranslationsStore store;
  return store;
}

}  // namespace qel::i18n
