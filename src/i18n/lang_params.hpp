// The parsers of the language inputs a request carries: lang_id values and Accept-Language.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qel::i18n {

// A lang_id of the language middleware: decimal digits only (leading zeros allowed), at most
// 4294967295, not 0; anything else is nullopt.
std::optional<std::uint64_t> parseLangID(std::string_view text);

// The lang_id of the dictionary endpoint: an optional sign and decimal digits, clamped to the
// signed 64-bit range, 0 for anything else, then read as unsigned (so -1 names no language).
std::uint64_t parseLenientLangID(std::string_view text);

// The primary subtag of the first language range, lower case: "en-US,en;q=0.9" → "en",
// "de-CH;q=0.8, en" → "de"; "" when there is none.
std::string parseAcceptLanguage(std::string_view header);

}  // namespace qel::i18n
