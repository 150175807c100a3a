// Hostile lang_id values, Accept-Language headers and stored texts: the parsers never crash,
// and what they accept reads back as the same number.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "i18n/format.hpp"
#include "i18n/lang_params.hpp"

// Runs one input through the two language ID parsers, the Accept-Language parser and the
// formatter, and aborts when a result contradicts the input text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto id = qel::i18n::parseLangID(text)) {
    std::string_view digits = text.substr(std::min(text.find_first_not_of('0'), text.size()));
    if (*id == 0 || *id > 4294967295u || std::to_string(*id) != digits) std::abort();
  }
  std::uint64_t lenient = qel::i18n::parseLenientLangID(text);
  // Eighteen digits stay below 10^18, so the value fits in 64 bits and strtoull gives an exact
  // reference. Longer, empty or non-digit inputs are only run for crashes.
  if (size > 0 && size < 19 && text.find_first_not_of("0123456789") == std::string_view::npos &&
      lenient != std::strtoull(std::string(text).c_str(), nullptr, 10)) {
    std::abort();
  }
  std::string code = qel::i18n::parseAcceptLanguage(text);
  if (code.size() > size || code.find_first_of(",;") != std::string::npos) std::abort();
  qel::i18n::FormatArg args[] = {std::string(text), std::int64_t{-1}};
  std::string out = qel::i18n::Format(text, args);
  // Only the first size characters are compared, so Format may append text after them.
  if (text.find('%') == std::string_view::npos && out.compare(0, size, text) != 0) std::abort();
  return 0;
}
