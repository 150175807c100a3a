// TranslationsStore: every translation of every language held in memory as one immutable tree,
// replaced whole by a load and read concurrently by all request threads.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/result.hpp"
#include "i18n/translation_tree.hpp"
#include "model/translation.hpp"

namespace qel::i18n {

inline const ErrorValue ErrLangIsoEmpty{"lang_id_empty"};
inline const ErrorValue ErrScopeEmpty{"scope_empty"};
inline const ErrorValue ErrComponentEmpty{"component_empty"};
inline const ErrorValue ErrKeyEmpty{"key_empty"};
inline const ErrorValue ErrLangIsoNotFoundInCache{"lang_id_not_in_cache"};
inline const ErrorValue ErrScopeNotFoundInCache{"scope_not_in_cache"};
inline const ErrorValue ErrComponentNotFoundInCache{"component_not_in_cache"};
inline const ErrorValue ErrKeyNotFoundInCache{"key_invalid_in_cache"};

// The answer of Get: the stored text, or a diagnostic text and one of the eight errors above.
struct GetResult {
  std::string text;
  const ErrorValue* error = nullptr;
  bool ok() const { return error == nullptr; }
};

class TranslationsStore {
 public:
  TranslationsStore();

  // Replaces the whole tree with one built from `translations`; never fails.
  Result<void> LoadTranslations(const std::vector<model::Translation>& translations);
  Result<void> ReloadTranslations(const std::vector<model::Translation>& translations);

  GetResult Get(std::uint64_t langID, std::string_view scope, std::string_view component,
                std::string_view key) const;
  // The selection of the tree for a language (0: all), a scope and components; fails with
  // "invalid translation arguments" when a named language, scope or component is missing.
  Result<TranslationResponse> GetTranslations(std::uint64_t langID, std::string_view scope,
                                              const std::vector<std::string>& components) const;
  // The same selection as JSON text (ToJson of the tree). The whole tree and each language are
  // serialized once per load, so the common dictionary requests copy and build nothing.
  Result<std::shared_ptr<const std::string>> GetTranslationsJson(
      std::uint64_t langID, std::string_view scope,
      const std::vector<std::string>& components) const;
  // Each selected language (every one for 0) narrowed to `scope` and those of `names` it has,
  // as JSON text: a language without the scope or a name is left without it, not refused, so a
  // list kept by a client survives a component that some language lacks. Fails only for a named
  // language that is missing.
  Result<std::shared_ptr<const std::string>> GetComponentListJson(
      std::uint64_t langID, std::string_view scope, const std::vector<std::string>& names) const;

 private:
  struct Snapshot {
    std::shared_ptr<const TranslationResponse> tree;
    std::shared_ptr<const std::string> allJson;
    std::map<std::uint64_t, std::shared_ptr<const std::string>> languageJson;
  };
  static std::shared_ptr<const Snapshot> snapshotOf(std::shared_ptr<const TranslationResponse> t);

  // A readers-writer lock over a pointer to an immutable tree rather than an
  // atomic<shared_ptr>: a lookup then costs the two atomic operations of the shared lock and
  // never touches the tree's reference count (libstdc++'s atomic<shared_ptr> load takes an
  // internal lock and bumps the count, contended by every thread). The tree is built outside
  // the lock; only the pointer swap is exclusive, so a lookup sees the old or the new tree.
  mutable std::shared_mutex mutex_;
  std::shared_ptr<const Snapshot> cache_;
};

// The one process-wide store; empty until the first load.
TranslationsStore& TransStore();

}  // namespace qel::i18n
