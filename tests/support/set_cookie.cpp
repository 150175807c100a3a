/*
 * Splits Set-Cookie lines and reads HTTP dates, for checks on an answer's cookies. CookiesOf
 * passes each line through ParseSetCookie and keys the results by name.
 */
#include "support/set_cookie.hpp"

#include <ctime>

#include "support/http_call.hpp"

namespace qel::test {

SetCookie ParseSetCookie(std::string_view line) {
  SetCookie c;
  bool first = true;
  while (!line.empty()) {
    std::size_t end = line.find("; ");
    std::string_view part = line.substr(0, end);
    line = end == std::string_view::npos ? std::string_view{} : line.substr(end + 2);
    // Only the first '=' splits, so "sid=a=b; Path=/" gives name sid, value "a=b" and attribute
    // Path.
    std::size_t eq = part.find('=');
    std::string key(part.substr(0, eq));
    std::string value = eq == std::string_view::npos ? "" : std::string(part.substr(eq + 1));
    if (first) {
      c.name = key;
      c.value = value;
      first = false;
    } else {
      c.attrs[key] = value;
    }
  }
  return c;
}

std::map<std::string, SetCookie> CookiesOf(const http::Response& res) {
  std::map<std::string, SetCookie> out;
  for (std::string_view line : Headers(res, "Set-Cookie")) {
    SetCookie c = ParseSetCookie(line);
    out[c.name] = c;
  }
  return out;
}

Time ParseHttpDate(const std::string& text) {
  std::tm tm{};
  if (!strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm)) return Time{};
  // timegm takes the fields as UTC; mktime would apply the local time zone.
  return std::chrono::system_clock::from_time_t(timegm(&tm));
}

}  // namespace qel::test
