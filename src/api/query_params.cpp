/*
 * Reads numbers and flags from the query string, where a value is either in the plain form or an
 * error. The numeric readers share parseNonNegative; QueryCount builds on QueryOptionalCount,
 * which keeps "absent" apart from "malformed".
 */
#include "api/query_params.hpp"

#include <charconv>
#include <string>

#include "core/client_errors.hpp"

namespace qel::api {
namespace {

Result<std::uint64_t> parseNonNegative(std::string_view s) {
  bool negative = false;
  // Takes off one sign at most, so "+-5" still has a sign left and fails the digit check.
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty() || s.find_first_not_of("0123456789") != std::string_view::npos) {
    return Fail(ErrBadAttribute);
  }
  std::int64_t value = 0;
  // std::from_chars accepts a minus but no plus, so only the minus is put back. "+7" gives 7, "-0"
  // gives 0, "-5" is refused as negative, and 9223372036854775808 is refused as one past the
  // signed range.
  std::string digits = negative ? "-" + std::string(s) : std::string(s);
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size() || value < 0) {
    return Fail(ErrBadAttribute);
  }
  return static_cast<std::uint64_t>(value);
}

}  // namespace

Result<std::uint64_t> QueryID(const http::Context& c, std::string_view key) {
  std::optional<std::string> raw = c.query(key);
  if (!raw || raw->empty()) return Fail(ErrBadAttribute);
  return parseNonNegative(*raw);
}

Result<std::optional<std::uint64_t>> QueryOptionalCount(const http::Context& c,
                                                        std::string_view key, std::uint64_t min,
                                                        std::uint64_t max) {
  std::optional<std::string> raw = c.query(key);
  // Only a missing parameter counts as absent; `limit=` with nothing after it is refused by the
  // parser.
  if (!raw) return std::optional<std::uint64_t>();
  QEL_TRY(std::uint64_t n, parseNonNegative(*raw));
  if (n < min || n > max) return Fail(ErrBadAttribute);
  return std::optional<std::uint64_t>(n);
}

Result<std::uint64_t> QueryCount(const http::Context& c, std::string_view key,
                                 std::uint64_t fallback, std::uint64_t min, std::uint64_t max) {
  QEL_TRY(std::optional<std::uint64_t> n, QueryOptionalCount(c, key, min, max));
  // The fallback is not checked against min and max.
  return n.value_or(fallback);
}

Result<std::optional<bool>> QueryFlag(const http::Context& c, std::string_view key) {
  std::optional<std::string> raw = c.query(key);
  if (!raw) return std::optional<bool>();
  // Case matters: "True" and "1" are refused.
  if (*raw == "true") return std::optional<bool>(true);
  if (*raw == "false") return std::optional<bool>(false);
  return Fail(ErrBadAttribute);
}

}  // namespace qel::api
