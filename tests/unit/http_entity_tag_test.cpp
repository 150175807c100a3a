// If-Match (strong comparison) and If-None-Match (weak comparison) over entity-tag lists.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "http/entity_tag.hpp"

namespace qel::http {
namespace {

constexpr std::string_view kTag = "\"abc\"";

TEST(EntityTag, Conditions) {
  struct Case {
    std::string header;
    bool ifMatch;      // IfMatchHolds with the current tag "abc"
    bool ifNoneMatch;  // IfNoneMatchNames with the current tag "abc"
  } cases[] = {
      {"\"abc\"", true, true},
      {"  \"abc\"  ", true, true},
      {"\"x\", \"abc\"", true, true},
      {"\"x\",\"abc\",", true, true},
      {",, \"abc\"", true, true},
      {"*", true, true},
      {" * ", true, true},
      {"W/\"abc\"", false, true},  // a weak tag never passes the strong comparison
      {"\"ABC\"", false, false},
      {"\"ab\"", false, false},
      {"abc", false, false},        // unquoted: unreadable, so it holds for nothing
      {"\"abc\" junk", false, false},
      {"\"abc", false, false},
      {"\"abc\", *", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IfMatchHolds(c.header, kTag), c.ifMatch) << c.header;
    EXPECT_EQ(IfNoneMatchNames(c.header, kTag), c.ifNoneMatch) << c.header;
  }
}

TEST(EntityTag, NoCurrentRepresentationMatchesNothing) {
  EXPECT_FALSE(IfMatchHolds("*", std::nullopt));
  EXPECT_FALSE(IfMatchHolds("\"abc\"", std::nullopt));
  EXPECT_FALSE(IfNoneMatchNames("*", std::nullopt));
}

}  // namespace
}  // namespace qel::http
