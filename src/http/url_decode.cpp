/*
 * Decodes percent escapes in one pass, and splits query strings into pairs in their original
 * order, decoding each name and value separately after the split.
 */
#include "http/url_decode.hpp"

namespace qel::http {
namespace {

int hexValue(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

}  // namespace

std::string PercentDecode(std::string_view s, bool plusAsSpace) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char ch = s[i];
    // Both digits must lie inside the text: "%41" passes with 2 < 3, while the '%' of a trailing
    // "%4" is copied as it is.
    if (ch == '%' && i + 2 < s.size()) {
      int hi = hexValue(s[i + 1]);
      int lo = hexValue(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        // For "%41" this is 4 * 16 + 1 = 65, the letter 'A'.
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += (plusAsSpace && ch == '+') ? ' ' : ch;
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> ParseQueryString(std::string_view s) {
  std::vector<std::pair<std::string, std::string>> out;
  while (!s.empty()) {
    size_t amp = s.find('&');
    std::string_view pair = s.substr(0, amp);
    s = amp == std::string_view::npos ? std::string_view{} : s.substr(amp + 1);
    if (pair.empty()) continue;
    size_t eq = pair.find('=');
    // Cutting at '&' and the first '=' comes before decoding, so "a=b%26c=d" yields the one value
    // "b&c=d".
    std::string name = PercentDecode(pair.substr(0, eq), true);
    if (name.empty()) continue;
    std::string value =
        eq == std::string_view::npos ? std::string() : PercentDecode(pair.substr(eq + 1), true);
    out.emplace_back(std::move(name), std::move(value));
  }
  return out;
}

}  // namespace qel::http
