// LangService: fills the translation store from the database, answers language lookups and
// gives the language endpoints their data (the endpoints build the envelopes).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "core/task.hpp"
#include "i18n/langs_repo.hpp"
#include "i18n/reload_flight.hpp"
#include "i18n/translation_tree.hpp"
#include "i18n/translation_version.hpp"
#include "model/language.hpp"

namespace qel::i18n {

// Message keys of the language endpoints (component "be", no dot).
using LangServiceMessage = std::string_view;
inline constexpr LangServiceMessage kTranslationsLoaded = "translations_loaded";
inline constexpr LangServiceMessage kTranslationsNotLoaded = "translations_not_loaded";
inline constexpr LangServiceMessage kLangsLoaded = "langs_loaded";
inline constexpr LangServiceMessage kLangsNotLoaded = "langs_not_loaded";

// The *Async forms are for the request path; the others wait in the calling thread (start-up,
// the background version check, the mail lane).
class LangService {
 public:
  explicit LangService(LangsRepo& repo);

  // Reads every translation and replaces the store's tree; on a database error the store
  // keeps its tree and the error is returned unchanged.
  Result<void> LoadTranslations();
  // The same for the reload path. Concurrent reloads share one read, but each caller waits
  // for a read that started after it called, so it never answers with older rows.
  Task<Result<void>> ReloadTranslationsAsync();

  // Shares reloads with the other instances of a fleet: a reload bumps `version` before it
  // reads, and every load records the version it read, so a watch can tell a stale store.
  void ShareReloads(TranslationVersion& version) { version_ = &version; }
  static constexpr std::uint64_t kUnknownVersion = UINT64_MAX;
  // The version the store's tree was read at (kUnknownVersion when it could not be read).
  std::uint64_t LoadedVersion() const { return loadedVersion_; }
  // Milliseconds since the epoch of the last successful load; 0 before the first.
  std::int64_t LastLoadUnixMs() const { return lastLoadUnixMs_; }

  Task<Result<std::vector<model::Language>>> GetActiveAsync();
  // The store's selection (see TranslationsStore::GetTranslations).
  Result<TranslationResponse> GetTranslations(std::uint64_t langID, std::string_view scope,
                                              const std::vector<std::string>& components);
  // The same selection as JSON text, served from the store's per-load cache where it can.
  Result<std::shared_ptr<const std::string>> GetTranslationsJson(
      std::uint64_t langID, std::string_view scope, const std::vector<std::string>& components);
  // Several components at once (see TranslationsStore::GetComponentListJson).
  Result<std::shared_ptr<const std::string>> GetComponentListJson(
      std::uint64_t langID, std::string_view scope, const std::vector<std::string>& names);

  // Lookups straight from the repository (one query each, never cached).
  Result<model::Language> GetDefaultLanguage();
  Result<model::Language> GetLanguageByISOCode(std::string_view isoCode);
  Result<model::Language> GetLanguageById(std::uint64_t id);
  // The same lookup awaited, for the request path.
  Task<Result<model::Language>> GetLanguageByIdAsync(std::uint64_t id);
  // The ids of the same three lookups, for the request-language middleware.
  Task<Result<std::uint64_t>> GetDefaultLanguageIDAsync();
  Task<Result<std::uint64_t>> GetLanguageIDByISOCodeAsync(std::string isoCode);
  Task<Result<std::uint64_t>> GetLanguageIDByIdAsync(std::uint64_t id);

 private:
  Task<Result<void>> loadAsync(bool reload);

  LangsRepo& repo_;
  TranslationVersion* version_ = nullptr;
  std::atomic<std::uint64_t> loadedVersion_{kUnknownVersion};
  std::atomic<std::int64_t> lastLoadUnixMs_{0};
  // The reload endpoint is public: at most one read (and one version bump) a second, however
  // many call it.
  ReloadFlight reloads_{std::chrono::seconds(1)};
};

}  // namespace qel::i18n
