// The conversions behind the environment loader: numbers, booleans, durations (with the error
// texts that name the offending value), annotations, refusals of kinds the loader cannot fill.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "config/config.hpp"
#include "config/env_fields.hpp"
#include "config/environment.hpp"
#include "config/go_parse.hpp"

namespace qel::config {
namespace {

using namespace std::chrono_literals;

// Results are compared as nanosecond counts, so the smallest rounding error shows. The two longest
// rows are the limits of a signed 64-bit count: 2562047h47m16.854775807s is the maximum, and the
// negative side reaches one nanosecond further.
TEST(ConfigParse, Durations) {
  struct Case {
    std::string text;
    Duration want;
  };
  // Zero is the only number allowed without a unit. Digits finer than a nanosecond are cut off, so
  // "1.0000000001s" is exactly one second. Microseconds are accepted as "us" and with either of
  // the two Unicode characters for micro.
  const std::vector<Case> ok = {
      {"0", 0ns},           {"+0", 0ns},         {"-0", 0ns},         {"1h", 1h},
      {"90s", 90s},         {"1h30m", 90min},    {"1.5h", 90min},     {"30m", 30min},
      {"-1.5s", -1500ms},   {"+5ms", 5ms},       {"1us", 1us},        {"1\u00b5s", 1us},
      {"1\u03bcs", 1us},    {"7ns", 7ns},        {".5s", 500ms},      {"1.s", 1s},
      {"0s", 0ns},          {"1h1m1s1ms1us1ns", 1h + 1min + 1s + 1ms + 1us + 1ns},
      {"2562047h47m16.854775807s", Duration::max()},
      {"-2562047h47m16.854775808s", Duration::min()},
      {"0.000000001s", 1ns}, {"1.0000000001s", 1s},
  };
  for (const Case& c : ok) {
    auto d = ParseDuration(c.text);
    ASSERT_TRUE(d) << c.text << ": " << d.error().text();
    EXPECT_EQ(d->count(), c.want.count()) << c.text;
  }
  struct Bad {
    std::string text;
    std::string error;
  };
  // A unit runs up to the next digit or dot, which is why "1h 30m" complains about "h " with its
  // blank. A leading blank fails earlier, where a number should start, so it is an invalid
  // duration and not an unknown unit. Quotes and bytes that are not valid UTF-8 appear escaped in
  // the message.
  const std::vector<Bad> bad = {
      {"30", R"(time: missing unit in duration "30")"},
      {"", R"(time: invalid duration "")"},
      {"-", R"(time: invalid duration "-")"},
      {"abc", R"(time: invalid duration "abc")"},
      {"1x", R"(time: unknown unit "x" in duration "1x")"},
      {"1h 30m", R"(time: unknown unit "h " in duration "1h 30m")"},
      {" 1h", R"(time: invalid duration " 1h")"},
      {".s", R"(time: invalid duration ".s")"},
      {"1.5", R"(time: missing unit in duration "1.5")"},
      {"1H", R"(time: unknown unit "H" in duration "1H")"},
      {"2562047h47m16.854775808s", R"(time: invalid duration "2562047h47m16.854775808s")"},
      {"9999999999999999999h", R"(time: invalid duration "9999999999999999999h")"},
      {"1\xffs", R"(time: unknown unit "\xffs" in duration "1\xffs")"},
      {"3\"s", R"(time: unknown unit "\"s" in duration "3\"s")"},
  };
  for (const Bad& c : bad) {
    auto d = ParseDuration(c.text);
    ASSERT_FALSE(d) << c.text;
    EXPECT_EQ(d.error().text(), c.error);
  }
}

// Only decimal is read: "007" is 7, not octal, and "0x10" and "1_000" are refused. One sign is
// allowed, and both ends of the 64-bit range are reachable.
TEST(ConfigParse, WholeNumbers) {
  const std::vector<std::pair<std::string, std::int64_t>> ok = {
      {"0", 0}, {"3000", 3000}, {"+7", 7}, {"-7", -7}, {"007", 7},
      {"9223372036854775807", INT64_MAX}, {"-9223372036854775808", INT64_MIN},
  };
  for (const auto& [text, want] : ok) {
    auto v = ParseInt(text);
    ASSERT_TRUE(v) << text;
    EXPECT_EQ(*v, want);
  }
  // The scan goes from left to right and stops at the first problem. In "99999999999999999999x"
  // the number overflows before the x is reached, so the error is the range and not the syntax.
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"abc", R"(strconv.ParseInt: parsing "abc": invalid syntax)"},
      {"", R"(strconv.ParseInt: parsing "": invalid syntax)"},
      {" 3306", R"(strconv.ParseInt: parsing " 3306": invalid syntax)"},
      {"3306 ", R"(strconv.ParseInt: parsing "3306 ": invalid syntax)"},
      {"+", R"(strconv.ParseInt: parsing "+": invalid syntax)"},
      {"1_000", R"(strconv.ParseInt: parsing "1_000": invalid syntax)"},
      {"0x10", R"(strconv.ParseInt: parsing "0x10": invalid syntax)"},
      {"1.5", R"(strconv.ParseInt: parsing "1.5": invalid syntax)"},
      {"a\tb\n\"", R"(strconv.ParseInt: parsing "a\tb\n\"": invalid syntax)"},
      {"\x01\xff", R"(strconv.ParseInt: parsing "\x01\xff": invalid syntax)"},
      {"9223372036854775808", R"(strconv.ParseInt: parsing "9223372036854775808": value out of range)"},
      {"-9223372036854775809", R"(strconv.ParseInt: parsing "-9223372036854775809": value out of range)"},
      {"99999999999999999999x", R"(strconv.ParseInt: parsing "99999999999999999999x": value out of range)"},
  };
  for (const auto& [text, error] : bad) {
    auto v = ParseInt(text);
    ASSERT_FALSE(v) << text;
    EXPECT_EQ(v.error().text(), error);
  }
}

// Matching is neither case-insensitive nor trimmed: "True" passes, while "tRUE" and " true" do
// not.
TEST(ConfigParse, BooleansAcceptExactlyTwelveTexts) {
  for (const char* t : {"1", "t", "T", "TRUE", "true", "True"}) EXPECT_TRUE(*ParseBool(t)) << t;
  for (const char* f : {"0", "f", "F", "FALSE", "false", "False"}) EXPECT_FALSE(*ParseBool(f)) << f;
  for (const char* bad : {"yes", "no", "on", "tRUE", " true", "true ", "", "2", "y"}) {
    auto v = ParseBool(bad);
    ASSERT_FALSE(v) << bad;
    EXPECT_EQ(v.error().text(), "strconv.ParseBool: parsing " + QuoteStrconv(bad) +
                                    ": invalid syntax");
  }
  // The loop builds its expected text with QuoteStrconv and could not notice a fault shared with
  // the parser, so one message is also pinned as a literal.
  EXPECT_EQ(ParseBool("yes").error().text(), R"(strconv.ParseBool: parsing "yes": invalid syntax)");
}

// Everything after the first comma is the default, which lets a list default such as "en,pl"
// contain commas itself. "KEY" has no default at all, while "KEY," has an empty one, and the two
// must stay distinct.
TEST(ConfigParse, AnnotationSplitsAtTheFirstCommaOnly) {
  struct Case {
    std::string text, key;
    std::optional<std::string> def;
  };
  const std::vector<Case> cases = {
      {"DB_PORT", "DB_PORT", std::nullopt},
      {"I18N_LANGS,en,pl", "I18N_LANGS", "en,pl"},
      {",10", "", "10"},
      {"", "", std::nullopt},
      {"KEY,", "KEY", ""},
      {",", "", ""},
  };
  for (const Case& c : cases) {
    EnvTag t = parseEnvTag(c.text);
    EXPECT_EQ(t.key, c.key) << c.text;
    // Both sides must agree on having a default before either optional is dereferenced.
    ASSERT_EQ(t.def.has_value(), c.def.has_value()) << c.text;
    if (c.def) {
      EXPECT_EQ(*t.def, *c.def) << c.text;
    }
  }
}

// The vector starts with "old" to show that setValue replaces the contents and does not append.
// Empty text gives an empty list, not a list with one empty item.
TEST(ConfigParse, ListsAreTrimmedAndDropEmptyItems) {
  std::vector<std::string> v{"old"};
  ASSERT_TRUE(setValue(v, " de , ,fr ,", "I18N_LANGS"));
  EXPECT_EQ(v, (std::vector<std::string>{"de", "fr"}));
  ASSERT_TRUE(setValue(v, "", "I18N_LANGS"));
  EXPECT_TRUE(v.empty());
  ASSERT_TRUE(setValue(v, "a,b,,c", "X"));
  EXPECT_EQ(v, (std::vector<std::string>{"a", "b", "c"}));
}

// Unlike list items, plain text is not trimmed, and quotes stay because removing them belongs to
// the `.env` parser.
TEST(ConfigParse, TextIsTakenUnchanged) {
  std::string s;
  ASSERT_TRUE(setValue(s, "  spaced, \"quoted\"  ", "K"));
  EXPECT_EQ(s, "  spaced, \"quoted\"  ");
}

// A failed conversion leaves the target as it was, so `i` is still 5. The key is put in front of
// the parser's own message.
TEST(ConfigParse, ConversionErrorsNameTheKey) {
  std::int64_t i = 5;
  auto r = setValue(i, "abc", "DB_PORT");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), R"(env DB_PORT: strconv.ParseInt: parsing "abc": invalid syntax)");
  EXPECT_EQ(i, 5);
  Duration d{};
  EXPECT_EQ(setValue(d, "30", "ConnMaxLifetime").error().text(),
            R"(env ConnMaxLifetime: time: missing unit in duration "30")");
  bool b = false;
  EXPECT_EQ(setValue(b, "yes", "EMAIL_ENABLED").error().text(),
            R"(env EMAIL_ENABLED: strconv.ParseBool: parsing "yes": invalid syntax)");
}

// A record of kinds the loader refuses, as a section with such fields would meet them.
struct OddSection {
  // Before and After enclose the refused kinds: the first shows that earlier fields are filled,
  // the last whether the walk got past the others.
  std::string Before;
  unsigned Count = 0;
  double Ratio = 0;
  std::vector<int> Ports;
  std::uint64_t Big = 0;
  float Small = 0;
  std::map<std::string, std::string> Pairs;
  std::vector<bool> Flags;
  // A plain int is refused even though std::int64_t is accepted, so whole-number fields need the
  // 64-bit type.
  int Plain = 0;
  std::string After;
};
// The unnamed pointer is never read, and its type alone selects this overload. The list is static,
// so the returned reference stays valid.
const FieldList<OddSection>& envFields(const OddSection*) {
  // List order is the order of filling. Big has an empty key and is looked up under its field name
  // instead.
  static const FieldList<OddSection> kFields{
      QEL_ENV_FIELD(OddSection, Before, "ODD_BEFORE"), QEL_ENV_FIELD(OddSection, Count, "ODD_COUNT"),
      QEL_ENV_FIELD(OddSection, Ratio, "ODD_RATIO"),   QEL_ENV_FIELD(OddSection, Ports, "ODD_PORTS"),
      QEL_ENV_FIELD(OddSection, Big, ""),            QEL_ENV_FIELD(OddSection, Small, "ODD_SMALL"),
      QEL_ENV_FIELD(OddSection, Pairs, "ODD_PAIRS"),   QEL_ENV_FIELD(OddSection, Flags, "ODD_FLAGS"),
      QEL_ENV_FIELD(OddSection, Plain, "ODD_PLAIN"),   QEL_ENV_FIELD(OddSection, After, "ODD_AFTER,x"),
  };
  return kFields;
}

TEST(ConfigParse, UnsupportedKindsAreRefusedByKindAndKey) {
  struct Case {
    std::string key, error;
  };
  const std::vector<Case> cases = {
      {"ODD_COUNT", "unsupported type uint for env ODD_COUNT"},
      {"ODD_RATIO", "unsupported type float64 for env ODD_RATIO"},
      {"ODD_PORTS", "unsupported slice type int for env ODD_PORTS"},
      {"Big", "unsupported type uint64 for env Big"},
      {"ODD_SMALL", "unsupported type float32 for env ODD_SMALL"},
      {"ODD_PAIRS", "unsupported type map for env ODD_PAIRS"},
      {"ODD_FLAGS", "unsupported slice type bool for env ODD_FLAGS"},
      {"ODD_PLAIN", "unsupported type int for env ODD_PLAIN"},
  };
  for (const Case& c : cases) {
    // Only one refused key is set per row. With more, the earliest in the list would fail first
    // and hide the rest.
    MapEnvironment env({{"ODD_BEFORE", "b"}, {c.key, "1"}});
    OddSection s;
    auto r = loadStruct(s, env.view().lookup);
    ASSERT_FALSE(r) << c.key;
    EXPECT_EQ(r.error().text(), c.error);
    EXPECT_EQ(s.Before, "b");
    EXPECT_EQ(s.After, "") << "fields after the failing one keep their zero values";
  }
}

// A kind is refused only when there is a value to convert. All eight unsupported fields are unset
// and have no default, so the walk passes them and gives After its "x".
TEST(ConfigParse, UnsupportedKindsLeftUnsetAreNotConverted) {
  MapEnvironment env({{"ODD_BEFORE", "b"}, {"UNRELATED", "u"}});
  OddSection s;
  ASSERT_TRUE(loadStruct(s, env.view().lookup));
  EXPECT_EQ(s.Before, "b");
  EXPECT_EQ(s.After, "x");
}

// A pointer to something other than a section, a section passed by value and a null pointer all
// compile and fail at run time with the same message.
TEST(ConfigParse, LoadEnvRefusesWhatIsNoSectionRecord) {
  // This lookup reports every variable as unset, so a successful load shows the defaults alone.
  EnvLookup none = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
  int notARecord = 0;
  EXPECT_EQ(loadEnv(&notARecord, none).error().text(), "dst must be pointer to struct");
  ServerConfig server;
  EXPECT_EQ(loadEnv(server, none).error().text(), "dst must be pointer to struct");
  EXPECT_EQ(loadEnv(static_cast<ServerConfig*>(nullptr), none).error().text(),
            "dst must be pointer to struct");
  ASSERT_TRUE(loadEnv(&server, none));
  EXPECT_EQ(server.Port, 3000);
  EXPECT_EQ(server.Host, "0.0.0.0");
}

// The password contains "@", ":" and "/", which the DSN also uses as separators, and it is
// inserted exactly as given.
TEST(ConfigParse, DsnIsFilledInOrderAndUnescaped) {
  DatabaseConfig db;
  db.User = "app";
  db.Password = "p@ss:w/rd";
  db.Host = "db.local";
  db.Port = 3307;
  db.Name = "qel";
  EXPECT_EQ(db.GetDSN(),
            "app:p@ss:w/rd@tcp(db.local:3307)/qel?charset=utf8mb4&parseTime=True&loc=Local");
}

}  // namespace
}  // namespace qel::config
