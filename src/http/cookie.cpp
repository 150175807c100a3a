/*
 * Writes a Cookie as a Set-Cookie value and splits a request's Cookie header into name/value
 * pairs. Writing is strict: the text fields are checked before the string is built, so a refused
 * cookie leaves no partial output. Reading is lenient: a bad pair is dropped and parsing goes on,
 * and values are not held to the rule that writing applies. Both directions share the token rule
 * for names.
 */
#include "http/cookie.hpp"

#include "core/text.hpp"

namespace qel::http {
namespace {

// RFC 6265 token characters for cookie names.
bool isTokenChar(unsigned char ch) {
  if (ch <= 0x20 || ch >= 0x7f) return false;
  switch (ch) {
    case '(': case ')': case '<': case '>': case '@': case ',': case ';': case ':':
    case '\\': case '"': case '/': case '[': case ']': case '?': case '=': case '{':
    case '}':
      return false;
    default:
      return true;
  }
}

bool isToken(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char ch : s) {
    if (!isTokenChar(ch)) return false;
  }
  return true;
}

// cookie-octet of RFC 6265: visible ASCII without '"', ',', ';' and '\'.
bool isCookieValue(std::string_view s) {
  // An empty value passes. A space is refused here, though Path and Domain may hold one.
  for (unsigned char ch : s) {
    if (ch <= 0x20 || ch >= 0x7f || ch == '"' || ch == ',' || ch == ';' || ch == '\\') {
      return false;
    }
  }
  return true;
}

// Path and Domain attribute values: visible ASCII without ';'.
bool isAttributeValue(std::string_view s) {
  for (unsigned char ch : s) {
    if (ch < 0x20 || ch >= 0x7f || ch == ';') return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> FormatSetCookie(const Cookie& c) {
  if (!isToken(c.name) || !isCookieValue(c.value) || !isAttributeValue(c.path) ||
      !isAttributeValue(c.domain)) {
    return std::nullopt;
  }
  // The comparison is case-sensitive, so "lax" is refused.
  if (!c.sameSite.empty() && c.sameSite != "Lax" && c.sameSite != "Strict" &&
      c.sameSite != "None") {
    return std::nullopt;
  }
  std::string out = c.name;
  out += '=';
  out += c.value;
  if (!c.path.empty()) out += "; Path=" + c.path;
  if (!c.domain.empty()) out += "; Domain=" + c.domain;
  if (c.expires) out += "; Expires=" + HttpDate(*c.expires);
  // Tests presence, not the number, so a Max-Age of 0 is written too.
  if (c.maxAge) out += "; Max-Age=" + std::to_string(*c.maxAge);
  if (c.httpOnly) out += "; HttpOnly";
  if (c.secure) out += "; Secure";
  if (!c.sameSite.empty()) out += "; SameSite=" + c.sameSite;
  return out;
}

std::vector<std::pair<std::string, std::string>> ParseCookieHeader(std::string_view header) {
  std::vector<std::pair<std::string, std::string>> out;
  while (!header.empty()) {
    size_t end = header.find(';');
    std::string_view part = header.substr(0, end);
    // npos + 1 would wrap to 0 and parse the same text forever, so the last pair empties the
    // header explicitly.
    header = end == std::string_view::npos ? std::string_view{} : header.substr(end + 1);

    part = TrimSpace(part);
    // Splits at the first '=', so "t=a=b" gives the name t and the value "a=b".
    size_t eq = part.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view name = TrimSpace(part.substr(0, eq));
    std::string_view value = TrimSpace(part.substr(eq + 1));
    // The size test keeps a lone quote from counting as both the opening and the closing one.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    if (!isToken(name)) continue;
    out.emplace_back(std::string(name), std::string(value));
  }
  return out;
}

}  // namespace qel::http
