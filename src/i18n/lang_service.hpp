// LangService: fills the translation store from the database, answers language lookups and
// builds the envelopes of the language endpoints.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/result.hpp"
#include "i18n/langs_repo.hpp"
#include "model/language.hpp"

namespace qel::i18n {

class LangService {
 public:
  explicit LangService(LangsRepo& repo);

  Result<void> LoadTranslations();
  Result<void> ReloadTranslations();
  // Lookups straight from the repository (one query each, never cached).
  Result<model::Language> GetDefaultLanguage();
  Result<model::Language> GetLanguageByISOCode(std::string_view isoCode);
  Result<model::Language> GetLanguageById(std::uint64_t id);
  // (the envelope operations are declared by the implementation)

 private:
  LangsRepo& repo_;
};

}  // namespace qel::i18n
