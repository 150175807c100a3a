// Format: the printf-style substitution every stored text passes through.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "i18n/format.hpp"

namespace qel::i18n {
namespace {

// Runs Format over texts with argument lists and compares whole results, from plain verbs to the
// markers that stand in for arguments that are missing, surplus or of the wrong type.
TEST(I18nFormat, Verbs) {
  struct Case {
    std::string text;
    std::vector<FormatArg> params;
    std::string want;
  };
  // Bad input yields a marker, not a failure: %d given the string x becomes %!d(x). Surplus
  // arguments are listed at the end, and %% uses none up.
  const std::vector<Case> cases = {
      {"", {}, ""},
      {"plain", {}, "plain"},
      {"100%%", {}, "100%"},
      {"%%s", {}, "%s"},
      {"Hi %s!", {std::string("Ann")}, "Hi Ann!"},
      {"%d items", {std::int64_t{-3}}, "-3 items"},
      {"%d/%v", {std::uint64_t{18446744073709551615u}, true}, "18446744073709551615/true"},
      {"%v", {2.5}, "2.5"},
      {"%q", {std::string("a\"b")}, "\"a\\\"b\""},
      {"%s and %s", {std::string("one")}, "one and %!s(MISSING)"},
      {"%d", {std::string("x")}, "%!d(x)"},
      {"%z", {std::int64_t{1}}, "%!z(1)"},
      {"end %", {}, "end %!(NOVERB)"},
      {"none", {std::int64_t{1}, std::string("b")}, "none%!(EXTRA 1, b)"},
      {"zaż%sółć", {std::string("ę")}, "zażęółć"},
  };
  for (const Case& c : cases) EXPECT_EQ(Format(c.text, c.params), c.want) << c.text;
}

}  // namespace
}  // namespace qel::i18n
