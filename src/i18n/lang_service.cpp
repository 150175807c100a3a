/*
 * Fills the translation store from the database and forwards the remaining calls either to that
 * store or to the repository. Both the plain load and the reload run through loadAsync, which
 * replaces the tree first and then records the version and time of that load. Text selections read
 * the store and never query repo_, while language lookups go to repo_ each time.
 */
#include "i18n/lang_service.hpp"

#include <chrono>
#include <utility>

#include "core/log.hpp"
#include "i18n/translations_store.hpp"

namespace qel::i18n {

LangService::LangService(LangsRepo& repo) : repo_(repo) {}

// The version is read before the rows, so rows changed before any recorded reload are in.
Task<Result<void>> LangService::loadAsync(bool reload) {
  // Stays unknown when no version is shared or its read fails; the load still goes ahead.
  std::uint64_t version = kUnknownVersion;
  if (version_ != nullptr) {
    if (reload) {
      Result<void> bumped = co_await version_->BumpAsync();
      // A failed bump is only logged: this instance still gets fresh rows.
      if (!bumped) log::Error("translation reload not shared", {{"error", bumped.error().text()}});
    }
    // If this reads 7 and another instance bumps during the query below, 7 is recorded, so the
    // store shows as stale rather than current.
    Result<std::uint64_t> read = co_await version_->ReadAsync();
    if (read) version = *read;
  }
  // An error returns here, before the tree, loadedVersion_ or lastLoadUnixMs_ change.
  QEL_CO_TRY(std::vector<model::Translation> rows, co_await repo_.GetAllTranslationsAsync());
  // Building the tree is CPU work over rows already in memory: done in place.
  Result<void> stored =
      reload ? TransStore().ReloadTranslations(rows) : TransStore().LoadTranslations(rows);
  if (!stored) co_return Fail(stored.error());
  loadedVersion_ = version;
  lastLoadUnixMs_ = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
  co_return Result<void>{};
}

// Blocks the calling thread and bypasses reloads_, so it neither bumps the version nor waits out
// the reload interval.
Result<void> LangService::LoadTranslations() { return RunSync(loadAsync(false)); }

Task<Result<void>> LangService::ReloadTranslationsAsync() {
  // The lambda holds a bare this, so the service must outlive every pending reload.
  return reloads_.Join([this] { return loadAsync(true); });
}

Task<Result<std::vector<model::Language>>> LangService::GetActiveAsync() {
  return repo_.GetActiveAsync();
}

Result<TranslationResponse> LangService::GetTranslations(
    std::uint64_t langID, std::string_view scope, const std::vector<std::string>& components) {
  return TransStore().GetTranslations(langID, scope, components);
}

Result<std::shared_ptr<const std::string>> LangService::GetTranslationsJson(
    std::uint64_t langID, std::string_view scope, const std::vector<std::string>& components) {
  return TransStore().GetTranslationsJson(langID, scope, components);
}

Result<std::shared_ptr<const std::string>> LangService::GetComponentListJson(
    std::uint64_t langID, std::string_view scope, const std::vector<std::string>& names) {
  return TransStore().GetComponentListJson(langID, scope, names);
}

Result<model::Language> LangService::GetDefaultLanguage() { return repo_.GetDefault(); }

Result<model::Language> LangService::GetLanguageByISOCode(std::string_view isoCode) {
  return repo_.GetByISOCode(isoCode);
}

Result<model::Language> LangService::GetLanguageById(std::uint64_t id) { return repo_.GetById(id); }

Task<Result<model::Language>> LangService::GetLanguageByIdAsync(std::uint64_t id) {
  co_return co_await repo_.GetByIdAsync(id);
}

// The Task of a non-coroutine that takes everything by value: nothing it refers to can die
// before the caller awaits it.
Task<Result<std::uint64_t>> LangService::GetDefaultLanguageIDAsync() {
  return repo_.GetDefaultIDAsync();
}

Task<Result<std::uint64_t>> LangService::GetLanguageIDByISOCodeAsync(std::string isoCode) {
  return repo_.GetIDByISOCodeAsync(std::move(isoCode));
}

Task<Result<std::uint64_t>> LangService::GetLanguageIDByIdAsync(std::uint64_t id) {
  return repo_.GetIDByIdAsync(id);
}

}  // namespace qel::i18n
