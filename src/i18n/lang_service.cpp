#include "i18n/lang_service.hpp"

#include <chrono>

#include "core/log.hpp"
#include "i18n/translations_store.hpp"

namespace qel::i18n {

LangService::LangService(LangsRepo& repo) : repo_(repo) {}

// The version is read before the rows, so rows changed before any recorded reload are in.
Result<void> LangService::load(bool reload) {
  std::uint64_t version = kUnknownVersion;
  if (version_ != nullptr) {
    if (reload) {
      if (auto bumped = version_->Bump(); !bumped) {
        log::Error("translation reload not shared", {{"error", bumped.error().text()}});
      }
    }
    if (auto read = version_->Read()) version = *read;
  }
  QEL_TRY(std::vector<model::Translation> rows, repo_.GetAllTranslations());
  QEL_TRY_VOID(reload ? TransStore().ReloadTranslations(rows) : TransStore().LoadTranslations(rows));
  loadedVersion_ = version;
  lastLoadUnixMs_ = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
  return {};
}

Result<void> LangService::LoadTranslations() { return load(false); }

// The read of one reload generation; if it throws, the flight is released before the
// exception goes on, so later reloads do not wait forever.
Result<void> LangService::runUnlocked(std::unique_lock<std::mutex>& lock) {
  try {
    return load(true);
  } catch (...) {
    lock.lock();
    reloading_ = false;
    reloadDone_.notify_all();
    lock.unlock();
    throw;
  }
}

Result<void> LangService::ReloadTranslations() {
  std::unique_lock lock(reloadMutex_);
  // A read already running may have queried before this call: wait for the next one.
  const std::uint64_t wanted = started_ + 1;
  while (finished_ < wanted) {
    if (reloading_) {
      reloadDone_.wait(lock);
      continue;
    }
    reloading_ = true;
    const std::uint64_t generation = ++started_;
    lock.unlock();
    Result<void> r = runUnlocked(lock);
    lock.lock();
    reloading_ = false;
    finished_ = generation;
    lastReload_ = r;
    reloadDone_.notify_all();
  }
  return lastReload_;
}

Result<std::vector<model::Language>> LangService::GetActive() { return repo_.GetActive(); }

Result<TranslationResponse> LangService::GetTranslations(
    std::uint64_t langID, std::string_view scope, const std::vector<std::string>& components) {
  return TransStore().GetTranslations(langID, scope, components);
}

Result<std::shared_ptr<const std::string>> LangService::GetTranslationsJson(
    std::uint64_t langID, std::string_view scope, const std::vector<std::string>& components) {
  return TransStore().GetTranslationsJson(langID, scope, components);
}

Result<model::Language> LangService::GetDefaultLanguage() { return repo_.GetDefault(); }

Result<model::Language> LangService::GetLanguageByISOCode(std::string_view isoCode) {
  return repo_.GetByISOCode(isoCode);
}

Result<model::Language> LangService::GetLanguageById(std::uint64_t id) { return repo_.GetById(id); }

Task<Result<model::Language>> LangService::GetLanguageByIdAsync(std::uint64_t id) {
  co_return co_await repo_.GetByIdAsync(id);
}

Result<std::uint64_t> LangService::GetDefaultLanguageID() { return repo_.GetDefaultID(); }

Result<std::uint64_t> LangService::GetLanguageIDByISOCode(std::string_view isoCode) {
  return repo_.GetIDByISOCode(isoCode);
}

Result<std::uint64_t> LangService::GetLanguageIDById(std::uint64_t id) {
  return repo_.GetIDById(id);
}

}  // namespace qel::i18n
