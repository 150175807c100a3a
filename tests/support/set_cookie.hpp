// Set-Cookie lines of an answer taken apart, for tests of the cookies the server sets.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "core/time.hpp"
#include "http/context.hpp"

namespace qel::test {

// One Set-Cookie line: its name, value and attributes as written ("Path" → "/", "HttpOnly" → "").
struct SetCookie {
  std::string name, value;
  std::map<std::string, std::string> attrs;
  bool has(const std::string& a) const { return attrs.contains(a); }
};

SetCookie ParseSetCookie(std::string_view line);
// Every Set-Cookie line of the answer by cookie name (a later line of the same name wins).
std::map<std::string, SetCookie> CookiesOf(const http::Response& res);
// "Tue, 22 Dec 2026 10:00:00 GMT" → time point; the epoch when it does not parse.
Time ParseHttpDate(const std::string& text);

}  // namespace qel::test
