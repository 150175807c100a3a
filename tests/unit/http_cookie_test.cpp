// Cookie headers in, Set-Cookie values out.
#include <gtest/gtest.h>

#include "http/cookie.hpp"

namespace qel::http {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(HttpCookie, ParseCookieHeader) {
  struct Case {
    std::string header;
    Pairs expected;
  };
  // Pieces are split at ";" and trimmed, then cut at the first "=", so the value in "jwt=a.b.c=="
  // keeps its trailing signs. A piece with no "=", no name or a space in its name is dropped
  // without affecting its neighbours. Duplicates are all returned in order, leaving the choice to
  // the caller.
  const std::vector<Case> cases = {
      {"a=1", {{"a", "1"}}},
      {"a=1; b=2;c=3", {{"a", "1"}, {"b", "2"}, {"c", "3"}}},
      {"  access_token = tok ; ", {{"access_token", "tok"}}},
      {"q=\"quoted value\"", {{"q", "quoted value"}}},
      {"empty=; novalue; =nameless; x=1", {{"empty", ""}, {"x", "1"}}},
      {"jwt=a.b.c==; dup=1; dup=2", {{"jwt", "a.b.c=="}, {"dup", "1"}, {"dup", "2"}}},
      {"bad name=1; ok=2", {{"ok", "2"}}},
      {"", {}},
      {";;;", {}},
  };
  for (const Case& tc : cases) EXPECT_EQ(ParseCookieHeader(tc.header), tc.expected) << tc.header;
}

TEST(HttpCookie, FormatSetCookieWithEveryAttribute) {
  Cookie c;
  c.name = "access_token";
  c.value = "abc.def";
  c.path = "/";
  c.domain = "example.com";
  // Midnight UTC on 22 December plus ten hours gives the 10:00:00 GMT expected below.
  c.expires = std::chrono::sys_days{std::chrono::year{2026} / 12 / 22} + std::chrono::hours(10);
  c.maxAge = 3600;
  c.httpOnly = true;
  c.secure = true;
  c.sameSite = "Lax";
  EXPECT_EQ(FormatSetCookie(c),
            "access_token=abc.def; Path=/; Domain=example.com; "
            "Expires=Tue, 22 Dec 2026 10:00:00 GMT; Max-Age=3600; HttpOnly; Secure; SameSite=Lax");

  // Attributes left unset produce no text, and an empty value is allowed.
  Cookie minimal;
  minimal.name = "is_authenticated";
  minimal.value = "";
  EXPECT_EQ(FormatSetCookie(minimal), "is_authenticated=");
}

TEST(HttpCookie, FormatSetCookieRefusesWhatWouldBreakTheHeader) {
  // Starts from a valid cookie and applies one change, so a nullopt can only come from that
  // change.
  auto with = [](auto change) {
    Cookie c;
    c.name = "n";
    c.value = "v";
    change(c);
    return FormatSetCookie(c);
  };
  EXPECT_EQ(with([](Cookie& c) { c.value = "a\r\nSet-Cookie: x=1"; }), std::nullopt);
  EXPECT_EQ(with([](Cookie& c) { c.value = "a;b"; }), std::nullopt);
  EXPECT_EQ(with([](Cookie& c) { c.value = "a b"; }), std::nullopt);
  EXPECT_EQ(with([](Cookie& c) { c.name = "a=b"; }), std::nullopt);
  EXPECT_EQ(with([](Cookie& c) { c.name = ""; }), std::nullopt);
  // Attributes are checked like the value: a ";" here would start an attribute the caller never
  // set.
  EXPECT_EQ(with([](Cookie& c) { c.path = "/; Secure"; }), std::nullopt);
  EXPECT_EQ(with([](Cookie& c) { c.domain = "x\n"; }), std::nullopt);
  EXPECT_EQ(with([](Cookie& c) { c.sameSite = "Lax; HttpOnly"; }), std::nullopt);
  // The counterpart to the refusals: a plain SameSite value still passes.
  EXPECT_NE(with([](Cookie& c) { c.sameSite = "None"; }), std::nullopt);
}

}  // namespace
}  // namespace qel::http
