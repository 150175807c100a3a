// The parsers of lang_id values and of Accept-Language.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "i18n/lang_params.hpp"

namespace qel::i18n {
namespace {

// Runs three parsers over tables of inputs, each with its own way of refusing. parseLangID gives
// nullopt for anything but decimal digits worth 1 to 4294967295, parseLenientLangID turns
// unreadable text into 0, and parseAcceptLanguage returns an empty string when the first range has
// no tag.
TEST(I18nLangParams, MiddlewareLangIdIsUnsigned32BitAndNotZero) {
  struct Case {
    std::string text;
    std::optional<std::uint64_t> want;
  };
  // The value counts, not the number of digits: a zero-padded 4294967295 passes, 4294967296 does
  // not. The explicit length 2 keeps the NUL byte in the last text.
  const std::vector<Case> cases = {
      {"1", 1},
      {"0002", 2},
      {"4294967295", 4294967295u},
      {"00000000000000000000004294967295", 4294967295u},
      {"4294967296", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"0", std::nullopt},
      {"000", std::nullopt},
      {"", std::nullopt},
      {"-1", std::nullopt},
      {"+2", std::nullopt},
      {" 2", std::nullopt},
      {"2 ", std::nullopt},
      {"2a", std::nullopt},
      {"abc", std::nullopt},
      {"0x10", std::nullopt},
      {std::string("1\0", 2), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parseLangID(c.text), c.want) << "'" << c.text << "'";
}

TEST(I18nLangParams, DictionaryLangIdIsLenientAndClamped) {
  struct Case {
    std::string text;
    std::uint64_t want;
  };
  // Results follow a signed 64-bit number, clamped and then made unsigned: -1 becomes
  // 18446744073709551615. Clamping does not excuse bad text, so a long number ending in x is 0.
  const std::vector<Case> cases = {
      {"0", 0},
      {"", 0},
      {"abc", 0},
      {"1x", 0},
      {"+", 0},
      {"-", 0},
      {" 1", 0},
      {"1", 1},
      {"+2", 2},
      {"-0", 0},
      {"007", 7},
      {"-1", 18446744073709551615u},
      {"9223372036854775807", 9223372036854775807u},
      {"9223372036854775808", 9223372036854775807u},
      {"99999999999999999999999999", 9223372036854775807u},
      {"-9223372036854775808", 9223372036854775808u},
      {"-99999999999999999999999999", 9223372036854775808u},
      {"99999999999999999999999999x", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(parseLenientLangID(c.text), c.want) << c.text;
}

TEST(I18nLangParams, AcceptLanguageGivesThePrimarySubtagOfTheFirstRange) {
  // An empty first range is not skipped, so ",en" gives "". Only a hyphen splits off the subtag:
  // en_GB stays whole, in lower case.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"en-US,en;q=0.9", "en"},
      {"PL", "pl"},
      {"de-CH;q=0.8, en", "de"},
      {"en_GB", "en_gb"},
      {";q=0.5", ""},
      {"  ", ""},
      {"", ""},
      {",en", ""},
      {"*", "*"},
      {"  fr-FR  ;q=1", "fr"},
      {"-US", ""},
  };
  for (const auto& [header, want] : cases) EXPECT_EQ(parseAcceptLanguage(header), want) << header;
}

}  // namespace
}  // namespace qel::i18n
