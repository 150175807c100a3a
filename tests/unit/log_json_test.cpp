// The JSON line format: every text, however hostile, stays one valid JSON string on one line;
// the request id rule keeps only short ids of a safe alphabet.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <string>

#include "core/json_log.hpp"
#include "http/json_access_log.hpp"

namespace qel::log {
namespace {

// Checks JSON log text both as exact bytes and by parsing it back with Boost.JSON, so a line must
// be escaped as expected and also be readable by an independent parser. The escaping is tested
// first on its own, then through a whole line built by chained add calls and closed by finish().
// The request id rule is tested with given ids and with freshly made ones, which must pass it too.
TEST(JsonLog, StringsAreEscapedAndInvalidUtf8Replaced) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"plain", R"("plain")"},
      {"quote \" back \\", R"("quote \" back \\")"},
      {"line\nbreak\r\ttab\x01\x7f", R"("line\u000abreak\u000d\u0009tab\u0001\u007f")"},
      {"zażółć €  😀", "\"zażółć €  😀\""},
      {"cut \xc5", R"("cut \ufffd")"},
      {"lone \x80 cont", R"("lone \ufffd cont")"},
      {"overlong \xc0\xaf", R"("overlong \ufffd\ufffd")"},
      {"surrogate \xed\xa0\x80", R"("surrogate \ufffd\ufffd\ufffd")"},
      {"beyond \xf4\x90\x80\x80", R"("beyond \ufffd\ufffd\ufffd\ufffd")"},
  };
  for (const Case& c : cases) {
    std::string out;
    AppendJsonString(out, c.in);
    EXPECT_EQ(out, c.out) << c.in;
    EXPECT_NO_THROW(boost::json::parse(out)) << out;
  }
}

TEST(JsonLog, ALineIsOneObjectWithTimeLevelAndInstance) {
  // The quotes in the instance name show that it is escaped like other values.
  EnableJson("inst \"1\"");
  JsonLine line("WARN");
  line.add("msg", "hello\nworld").add("count", std::int64_t{3}).addNumber("ms", 1.5);
  std::string text = line.finish();
  ASSERT_EQ(text.back(), '\n');
  // The first break found must also be the last character, so the one inside msg was escaped.
  EXPECT_EQ(text.find('\n'), text.size() - 1);
  boost::json::object o = boost::json::parse(text).as_object();
  EXPECT_EQ(o.at("level").as_string(), "WARN");
  EXPECT_EQ(o.at("instance").as_string(), "inst \"1\"");
  EXPECT_EQ(o.at("msg").as_string(), "hello\nworld");
  EXPECT_EQ(o.at("count").as_int64(), 3);
  std::string time(o.at("time").as_string());
  EXPECT_EQ(time.size(), 24u) << time;  // 2026-12-22T10:00:00.123Z
  EXPECT_EQ(time.back(), 'Z');
}

TEST(JsonLog, RequestIdsAreKeptOnlyWhenWellFormed) {
  EXPECT_TRUE(http::WellFormedRequestID("abc-123_X.y"));
  EXPECT_TRUE(http::WellFormedRequestID(std::string(64, 'a')));
  // 64 characters pass and 65 do not; the empty id, a space, a quote, a break and a non-ASCII
  // letter are refused as well.
  for (std::string bad : {std::string(), std::string(65, 'a'), std::string("a b"),
                          std::string("a\"b"), std::string("a\nb"), std::string("ä")}) {
    EXPECT_FALSE(http::WellFormedRequestID(bad)) << bad;
  }
  std::string fresh = http::NewRequestID();
  EXPECT_EQ(fresh.size(), 32u);
  EXPECT_TRUE(http::WellFormedRequestID(fresh));
  // Two calls in a row must give different ids.
  EXPECT_NE(fresh, http::NewRequestID());
}

}  // namespace
}  // namespace qel::log
