/*
 * Parses language ids and the Accept-Language header without throwing on bad input. The strict id
 * parser rejects what does not fit, the lenient one clamps it, and the header parser looks only at
 * the first entry, whatever the weights say.
 */
#include "i18n/lang_params.hpp"

#include <limits>

#include "core/text.hpp"

namespace qel::i18n {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<std::uint64_t> parseLangID(std::string_view text) {
  if (text.empty()) return std::nullopt;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  std::uint64_t v = 0;
  for (char c : text) {
    if (!isDigit(c)) return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    // Checking after each digit keeps `v` within 32 bits before the next multiplication, so the
    // 64-bit value cannot wrap however long the text is.
    if (v > kMax) return std::nullopt;
  }
  if (v == 0) return std::nullopt;
  return v;
}

std::uint64_t parseLenientLangID(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return 0;
  // Accumulate the magnitude; past 2^63 the value sits at its limit.
  constexpr std::uint64_t kLimit = std::uint64_t{1} << 63;
  std::uint64_t mag = 0;
  for (char c : text) {
    if (!isDigit(c)) return 0;
    if (mag > kLimit / 10) {
      // This value stays above the test, so the remaining digits are only checked for being
      // digits.
      mag = kLimit + 1;
      continue;
    }
    mag = mag * 10 + static_cast<std::uint64_t>(c - '0');
  }
  std::int64_t value;
  if (negative) {
    // The limit is handled apart because 2^63 has no positive signed form to negate.
    value =
        mag >= kLimit ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(mag);
  } else {
    value =
        mag >= kLimit ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(mag);
  }
  // -1 becomes 18446744073709551615.
  return static_cast<std::uint64_t>(value);
}

std::string parseAcceptLanguage(std::string_view header) {
  std::string_view first = header.substr(0, header.find(','));
  first = TrimSpace(first);
  if (first.empty()) return {};
  if (size_t semi = first.find(';'); semi != std::string_view::npos) {
    first = TrimSpace(first.substr(0, semi));
  }
  // Without a '-' the search returns npos and the whole tag is kept.
  first = first.substr(0, first.find('-'));
  return ToLower(first);
}

}  // namespace qel::i18n
