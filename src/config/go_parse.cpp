/*
 * Turns texts into integers, booleans and durations with hand-written scans, so the accepted
 * spellings do not depend on the locale. The number parsers shorten a working view and keep the
 * full input for the error message. They gather the magnitude unsigned and apply the sign last,
 * because the lowest signed value has no positive counterpart. Each overflow test therefore has to
 * come before the step that could wrap.
 */
#include "config/go_parse.hpp"

#include <fmt/format.h>

#include <array>
#include <limits>
#include <utility>

namespace qel::config {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void appendHexByte(std::string& out, unsigned char c) {
  out += "\\x";
  out += kHex[c >> 4];
  out += kHex[c & 0xf];
}

// Length of the well-formed UTF-8 sequence at the start of `s` and its code point; 0 when the
// first byte does not start one.
std::pair<size_t, char32_t> decodeRune(std::string_view s) {
  auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  auto cont = [&](size_t i) { return i < s.size() && (b(i) & 0xC0) == 0x80; };
  // Reads the first byte unchecked, so the caller must pass a non-empty view; later bytes are
  // bounds-checked by cont.
  unsigned char c = b(0);
  if (c < 0x80) return {1, c};
  // Two-byte leads start at 0xC2 because C0 and C1 could only encode values below 0x80, which
  // already have a one-byte form.
  if (c >= 0xC2 && c <= 0xDF && cont(1)) return {2, char32_t((c & 0x1F) << 6 | (b(1) & 0x3F))};
  if (c >= 0xE0 && c <= 0xEF && cont(1) && cont(2)) {
    char32_t r = char32_t((c & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F));
    // Refuses overlong forms and surrogates: ED A0 80 decodes to 0xD800 and counts as ill-formed.
    if (r >= 0x800 && (r < 0xD800 || r > 0xDFFF)) return {3, r};
  }
  if (c >= 0xF0 && c <= 0xF4 && cont(1) && cont(2) && cont(3)) {
    char32_t r = char32_t((c & 0x07) << 18 | (b(1) & 0x3F) << 12 | (b(2) & 0x3F) << 6 |
                          (b(3) & 0x3F));
    if (r >= 0x10000 && r <= 0x10FFFF) return {4, r};
  }
  return {0, 0};
}

Error syntaxError(std::string_view fn, std::string_view text) {
  return Error(fmt::format("strconv.{}: parsing {}: invalid syntax", fn, QuoteStrconv(text)));
}

Error invalidDuration(std::string_view text) {
  return Error("time: invalid duration " + QuoteTime(text));
}

// One more than the largest signed 64-bit value, so that the magnitude of the lowest one still
// fits.
constexpr std::uint64_t kMaxMagnitude = std::uint64_t{1} << 63;

// Leading [0-9]*; false on overflow past 1<<63.
bool leadingInt(std::string_view& s, std::uint64_t& x) {
  size_t i = 0;
  x = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    // Past this bound the multiplication would exceed the limit anyway; up to it, x * 10 + 9 still
    // fits in 64 unsigned bits.
    if (x > kMaxMagnitude / 10) return false;
    x = x * 10 + std::uint64_t(s[i] - '0');
    if (x > kMaxMagnitude) return false;
  }
  s.remove_prefix(i);
  return true;
}

// Leading [0-9]* of a fraction; stops gaining precision instead of overflowing.
void leadingFraction(std::string_view& s, std::uint64_t& x, double& scale) {
  size_t i = 0;
  x = 0;
  scale = 1;
  bool overflow = false;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    // Surplus digits are consumed but not counted, so the caller finds the unit right after them.
    // x and scale stop together and keep their ratio.
    if (overflow) continue;
    if (x > (kMaxMagnitude - 1) / 10) {
      overflow = true;
      continue;
    }
    std::uint64_t y = x * 10 + std::uint64_t(s[i] - '0');
    if (y > kMaxMagnitude) {
      overflow = true;
      continue;
    }
    x = y;
    scale *= 10;
  }
  s.remove_prefix(i);
}

// Nanoseconds per unit; 0 for an unknown unit.
std::uint64_t unitNanos(std::string_view u) {
  static constexpr std::array<std::pair<std::string_view, std::uint64_t>, 8> kUnits{{
      {"ns", 1},
      {"us", 1000},
      {"\u00b5s", 1000},  // micro sign
      {"\u03bcs", 1000},  // Greek small letter mu
      {"ms", 1000000},
      {"s", 1000000000},
      {"m", 60ull * 1000000000},
      {"h", 3600ull * 1000000000},
  }};
  for (const auto& [name, nanos] : kUnits) {
    if (name == u) return nanos;
  }
  return 0;
}

}  // namespace

std::string QuoteStrconv(std::string_view text) {
  std::string out = "\"";
  while (!text.empty()) {
    // An ill-formed byte is escaped alone and decoding resumes at the next one, so one bad byte
    // does not hide the valid text after it.
    auto [len, rune] = decodeRune(text);
    if (len == 0) {
      appendHexByte(out, static_cast<unsigned char>(text[0]));
      text.remove_prefix(1);
      continue;
    }
    switch (rune) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\v': out += "\\v"; break;
      default:
        if (rune < 0x20 || rune == 0x7f) {
          appendHexByte(out, static_cast<unsigned char>(rune));
        } else if (rune >= 0x80 && rune < 0xA0) {
          out += fmt::format("\\u{:04x}", static_cast<unsigned>(rune));
        } else {
          out.append(text.substr(0, len));
        }
    }
    text.remove_prefix(len);
  }
  out += '"';
  return out;
}

// Works on bytes, not code points: a micro sign comes out as \xc2\xb5 here, while QuoteStrconv
// keeps it readable.
std::string QuoteTime(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c >= 0x80 || c < ' ') {
      appendHexByte(out, c);
    } else {
      if (c == '"' || c == '\\') out += '\\';
      out += static_cast<char>(c);
    }
  }
  out += '"';
  return out;
}

Result<std::int64_t> ParseInt(std::string_view text) {
  std::string_view s = text;
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return Fail(syntaxError("ParseInt", text));
  auto outOfRange = [&] {
    return Fail(Error(fmt::format("strconv.ParseInt: parsing {}: value out of range",
                                  QuoteStrconv(text))));
  };
  std::uint64_t magnitude = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return Fail(syntaxError("ParseInt", text));
    // Like strconv: digits accumulate as unsigned 64-bit, the first one past that range ends
    // the scan, and the signed range is checked at the end.
    constexpr std::uint64_t kMaxU = std::numeric_limits<std::uint64_t>::max();
    // Tests before multiplying, since unsigned overflow would wrap silently. It also decides which
    // error wins: twenty nines followed by "x" are out of range, because the scan ends before it
    // reaches the letter.
    if (magnitude > (kMaxU - std::uint64_t(c - '0')) / 10) return outOfRange();
    magnitude = magnitude * 10 + std::uint64_t(c - '0');
  }
  // The negative side reaches one further: -9223372036854775808 is accepted, the same digits
  // without the sign are not.
  if (magnitude > kMaxMagnitude || (!neg && magnitude == kMaxMagnitude)) return outOfRange();
  // Unsigned subtraction wraps to the two's complement pattern, so even the lowest value needs no
  // signed negation, which would overflow.
  if (neg) return static_cast<std::int64_t>(0 - magnitude);
  return static_cast<std::int64_t>(magnitude);
}

Result<bool> ParseBool(std::string_view text) {
  for (std::string_view t : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (text == t) return true;
  }
  for (std::string_view f : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (text == f) return false;
  }
  return Fail(syntaxError("ParseBool", text));
}

// Sums number-and-unit pairs in nanoseconds. For "1.5h", v is 1, f is 5 and scale is 10: 3600e9
// plus 5 * 360e9 gives 5400e9, or 90 minutes.
Result<Duration> ParseDuration(std::string_view text) {
  std::string_view s = text;
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  // Tested after the sign is removed, so "+0" and "-0" also pass without a unit.
  if (s == "0") return Duration::zero();
  if (s.empty()) return Fail(invalidDuration(text));
  std::uint64_t total = 0;
  while (!s.empty()) {
    if (!(s[0] == '.' || (s[0] >= '0' && s[0] <= '9'))) return Fail(invalidDuration(text));
    size_t before = s.size();
    std::uint64_t v = 0;
    if (!leadingInt(s, v)) return Fail(invalidDuration(text));
    bool pre = before != s.size();
    std::uint64_t f = 0;
    double scale = 1;
    bool post = false;
    if (!s.empty() && s[0] == '.') {
      s.remove_prefix(1);
      size_t atFraction = s.size();
      leadingFraction(s, f, scale);
      post = atFraction != s.size();
    }
    // Digits on one side of the point are enough: ".5s" and "1.s" pass, ".s" does not.
    if (!pre && !post) return Fail(invalidDuration(text));
    size_t i = 0;
    while (i < s.size() && s[i] != '.' && !(s[i] >= '0' && s[i] <= '9')) ++i;
    // The unit runs up to the next digit or point, so in "1h 30m" it is "h " with the space, and
    // is refused as unknown.
    if (i == 0) return Fail(Error("time: missing unit in duration " + QuoteTime(text)));
    std::string_view u = s.substr(0, i);
    s.remove_prefix(i);
    std::uint64_t unit = unitNanos(u);
    if (unit == 0) {
      return Fail(Error("time: unknown unit " + QuoteTime(u) + " in duration " + QuoteTime(text)));
    }
    if (v > kMaxMagnitude / unit) return Fail(invalidDuration(text));
    v *= unit;
    if (f > 0) {
      // A double is exact enough here: the fraction of the largest unit stays below 2^53 ns.
      v += static_cast<std::uint64_t>(static_cast<double>(f) * (static_cast<double>(unit) / scale));
      if (v > kMaxMagnitude) return Fail(invalidDuration(text));
    }
    // Compares against the room left, so the sum itself cannot wrap; total never exceeds the
    // limit.
    if (v > kMaxMagnitude - total) return Fail(invalidDuration(text));
    total += v;
  }
  // Negative totals return before the tighter check below, which lets exactly -(1<<63) nanoseconds
  // through.
  if (neg) return Duration(static_cast<std::int64_t>(0 - total));
  if (total > kMaxMagnitude - 1) return Fail(invalidDuration(text));
  return Duration(static_cast<std::int64_t>(total));
}

}  // namespace qel::config
