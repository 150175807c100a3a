// Cookies: parsing the request's Cookie header and writing Set-Cookie values.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/time.hpp"

namespace qel::http {

struct Cookie {
  std::string name;
  std::string value;
  std::string path;
  std::string domain;
  std::optional<Time> expires;  // written as an IMF-fixdate
  std::optional<long> maxAge;   // seconds; written when set
  bool httpOnly = false;
  bool secure = false;
  std::string sameSite;  // "Lax", "Strict", "None" or empty
};

// "name=value; Path=/; Expires=...; HttpOnly; Secure; SameSite=Lax". Names and values that
// would break the header (CR, LF, ';' in names ...) are refused with nullopt.
std::optional<std::string> FormatSetCookie(const Cookie& c);

// All name/value pairs of a Cookie header, in order; malformed pairs are skipped.
std::vector<std::pair<std::string, std::string>> ParseCookieHeader(std::string_view header);

}  // namespace qel::http
