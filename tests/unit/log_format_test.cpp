// The plain and structured loggers: date-time prefix, the final line break added only when
// missing, one line per record whatever the text holds, quoting of structured values, and fatal
// records ending the process.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "core/log.hpp"

namespace qel::log {
namespace {

// Records what the loggers write through a sink and compares it, byte for byte, with expected
// text. The sink is set before each fixture test and every record lands in the shared vector;
// only() then checks the count and the date-time prefix and returns the rest. Because only()
// accepts exactly one record, the table loops clear the vector before each case. The fatal test
// stays outside the fixture, as it ends the process and is judged by exit code and error output.
class LogFormat : public ::testing::Test {
 protected:
  void SetUp() override {
    // The sink holds this, so it must be removed in TearDown, before the fixture is destroyed. The
    // record arrives as a view and is copied into a string here.
    SetSink([this](std::string_view r) { records_.emplace_back(r); });
  }
  void TearDown() override { ResetSink(); }
  // The single record written so far, without its prefix (checked here).
  std::string only() {
    // An ASSERT cannot be used in a function that returns a value, so the empty case needs its own
    // return before records_[0] is read.
    EXPECT_EQ(records_.size(), 1u);
    if (records_.empty()) return {};
    static const std::regex kPrefix(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )");
    EXPECT_TRUE(std::regex_search(records_[0], kPrefix)) << records_[0];
    // The prefix takes 10 characters of date, a space, 8 of time and a space: 20.
    return records_[0].substr(20);
  }
  std::vector<std::string> records_;
};

TEST_F(LogFormat, PlainRecords) {
  struct Case {
    std::string text, want;
  };
  // One closing break counts as the record's own end, so of two closing breaks the first is
  // escaped and the second stays. The text with a zero byte needs its length of 8, or it would be
  // cut after "nul".
  const std::vector<Case> cases = {
      {"Starting server on 0.0.0.0:3000", "Starting server on 0.0.0.0:3000\n"},
      {"ends with a break\n", "ends with a break\n"},
      {"", "\n"},
      {"✓ Database connection established", "✓ Database connection established\n"},
      // Outside text cannot start a record of its own.
      {"two breaks\n\n", "two breaks\\x0a\n"},
      {"inner\nbreak", "inner\\x0abreak\n"},
      {"Register error: Duplicate entry 'a@b.c\r\n2026/12/22 10:00:00 forged' for key",
       "Register error: Duplicate entry 'a@b.c\\x0d\\x0a2026/12/22 10:00:00 forged' for key\n"},
      {"agent \x1b[31mred\x7f\t", "agent \\x1b[31mred\\x7f\\x09\n"},
      {"nel\u0085ls\u2028ps\u2029end", "nel\\u0085ls\\u2028ps\\u2029end\n"},
      {std::string("nul\0byte", 8), "nul\\x00byte\n"},
  };
  for (const Case& c : cases) {
    records_.clear();
    Print(c.text);
    EXPECT_EQ(only(), c.want) << c.text;
  }
}

TEST_F(LogFormat, TheVersionReportIsOneRecordOfSeveralLines) {
  // A block keeps its inner breaks and both closing ones, where Print would escape them.
  PrintBlock("Version: v1\nCommit: abc\nBuild Date: d\n\n");
  EXPECT_EQ(only(), "Version: v1\nCommit: abc\nBuild Date: d\n\n");
}

TEST_F(LogFormat, PrefixIsLocalTime) {
  setenv("TZ", "UTC", 1);
  // The C library takes up the changed TZ through this call.
  tzset();
  std::time_t now = std::time(nullptr);
  Print("x");
  std::tm utc{};
  gmtime_r(&now, &utc);
  char want[32];
  std::strftime(want, sizeof want, "%Y/%m/%d %H:", &utc);  // minutes may tick over
  ASSERT_EQ(records_.size(), 1u);
  // Date, space, hour and colon make 14 characters.
  EXPECT_EQ(records_[0].substr(0, 14), want);
}

TEST_F(LogFormat, StructuredRecords) {
  struct Case {
    std::string message;
    std::vector<std::pair<std::string, std::string>> attrs;
    std::string want;
  };
  // An empty value, a space, an equals sign, a quote or a line break brings quotes; a backslash
  // alone does not. A break becomes \n inside a quoted value but \x0a in the message.
  const std::vector<Case> cases = {
      {"not possible to load env: open .env: no such file or directory", {},
       "ERROR not possible to load env: open .env: no such file or directory\n"},
      {"db", {{"error", "plain"}}, "ERROR db error=plain\n"},
      {"db", {{"error", "has space"}}, "ERROR db error=\"has space\"\n"},
      {"db", {{"error", ""}}, "ERROR db error=\"\"\n"},
      {"db", {{"error", "a=b"}}, "ERROR db error=\"a=b\"\n"},
      {"db", {{"error", "say \"hi\""}}, "ERROR db error=\"say \\\"hi\\\"\"\n"},
      {"db", {{"error", "line\nbreak"}}, "ERROR db error=\"line\\nbreak\"\n"},
      {"db", {{"error", "back\\slash"}}, "ERROR db error=back\\slash\n"},
      {"db", {{"k y", "v"}, {"n", "1"}}, "ERROR db \"k y\"=v n=1\n"},
      {"failed for a@b.c\nINFO forged", {}, "ERROR failed for a@b.c\\x0aINFO forged\n"},
  };
  for (const Case& c : cases) {
    records_.clear();
    // The attributes are written as a braced list, which cannot be built from a vector at run
    // time, so each count has its own call. The last branch passes two pairs, so a case with three
    // would need another.
    if (c.attrs.empty()) {
      Error(c.message);
    } else if (c.attrs.size() == 1) {
      Error(c.message, {{c.attrs[0].first, c.attrs[0].second}});
    } else {
      Error(c.message, {{c.attrs[0].first, c.attrs[0].second}, {c.attrs[1].first, c.attrs[1].second}});
    }
    EXPECT_EQ(only(), c.want) << c.message;
  }
}

TEST(LogFatal, WritesTheRecordAndExitsWithOne) {
  // The statement runs in a child process, whose error output is searched for the pattern. [0-9]
  // is used because \d is not part of POSIX extended syntax.
  EXPECT_EXIT(Fatal("Failed to start server: boom"), ::testing::ExitedWithCode(1),
              "[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} Failed to start server: boom");
}

}  // namespace
}  // namespace qel::log
