/*
 * Parses a header value of the form "type; name=value" into lower-case names and unquoted values.
 * The parser consumes a view from the front, one parameter per round, and gives up on the whole
 * value at the first malformed one.
 */
#include "http/media_type.hpp"

#include "core/text.hpp"

namespace qel::http {
namespace {

// Reads a quoted-string starting at s[0] == '"'; advances s past it.
std::optional<std::string> readQuoted(std::string_view& s) {
  // Advances s only on success; without a closing quote the result is nullopt.
  std::string out;
  for (size_t i = 1; i < s.size(); ++i) {
    char ch = s[i];
    // A backslash takes the next character literally, so \" does not end the string.
    if (ch == '\\' && i + 1 < s.size()) {
      out += s[++i];
    } else if (ch == '"') {
      s.remove_prefix(i + 1);
      return out;
    } else {
      out += ch;
    }
  }
  return std::nullopt;
}

}  // namespace

// An absent parameter and an empty one look the same here; the view lives as long as this object's
// params.
std::string_view MediaType::param(std::string_view name) const {
  for (const auto& [key, value] : params) {
    if (key == name) return value;
  }
  return {};
}

std::optional<MediaType> ParseMediaType(std::string_view value) {
  MediaType mt;
  size_t semi = value.find(';');
  mt.type = ToLower(TrimSpace(value.substr(0, semi)));
  if (mt.type.empty()) return std::nullopt;
  std::string_view rest = semi == std::string_view::npos ? std::string_view{} : value.substr(semi + 1);

  while (true) {
    rest = TrimSpace(rest);
    if (rest.empty()) break;
    if (rest.front() == ';') {  // tolerate empty parameters ("a/b;; c=d")
      rest.remove_prefix(1);
      continue;
    }
    size_t eq = rest.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    std::string name = ToLower(TrimSpace(rest.substr(0, eq)));
    // A ';' in the name means an earlier parameter had no '=': "a/b; c; d=e" yields "c; d" here.
    if (name.empty() || name.find(';') != std::string::npos) return std::nullopt;
    rest = TrimSpace(rest.substr(eq + 1));
    std::string val;
    if (!rest.empty() && rest.front() == '"') {
      auto quoted = readQuoted(rest);
      if (!quoted) return std::nullopt;
      val = std::move(*quoted);
      rest = TrimSpace(rest);
      if (!rest.empty() && rest.front() != ';') return std::nullopt;
    } else {
      size_t end = rest.find(';');
      val = std::string(TrimSpace(rest.substr(0, end)));
      // Keeps the ';' in rest; the next round skips it.
      rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
    }
    mt.params.emplace_back(std::move(name), std::move(val));
  }
  return mt;
}

}  // namespace qel::http
