/*
 * Turns time points into text and database text back into time points. The writers floor a time to
 * whole seconds, have those seconds split into calendar fields, and take the sub-second part as
 * the distance from that floor, so it is not negative even before 1970. Database and RFC 3339
 * texts use local time, HTTP dates GMT. ParseDbDatetime checks the shape of its text and leaves
 * the conversion and the range check to FromDbDatetimeFields, which datetimes that arrive as
 * fields enter directly.
 */
#include "core/time.hpp"

#include <fmt/format.h>

#include <charconv>
#include <ctime>

#include "core/local_zone.hpp"

namespace qel {
namespace {

// Checks each character itself because from_chars would accept a minus sign and would stop without
// an error at the first other character: "1x" would read as 1.
bool readInt(std::string_view s, size_t pos, size_t len, int& out) {
  if (pos + len > s.size()) return false;
  for (size_t i = pos; i < pos + len; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
  }
  auto r = std::from_chars(s.data() + pos, s.data() + pos + len, out);
  return r.ec == std::errc{};
}

// Datetimes are written on every answer that carries a record: digits by hand, not through a
// format string (which costs ten times as much). Years outside 0..9999 go through fmt.
char* putDigits(char* p, long long value, int width) {
  // Fills from the right, so 7 in width 3 becomes "007". The value must not be negative and must
  // fit the width: 12345 in width 4 would lose its first digit.
  for (int i = width - 1; i >= 0; --i, value /= 10) p[i] = static_cast<char>('0' + value % 10);
  return p + width;
}

bool fourDigitYear(const CivilTime& c) { return c.year >= 0 && c.year <= 9999; }

// "YYYY-MM-DD?HH:MM:SS" with `separator` between date and time; returns the end.
char* putCivil(char* p, const CivilTime& c, char separator) {
  p = putDigits(p, c.year, 4);
  *p++ = '-';
  p = putDigits(p, c.month, 2);
  *p++ = '-';
  p = putDigits(p, c.day, 2);
  *p++ = separator;
  p = putDigits(p, c.hour, 2);
  *p++ = ':';
  p = putDigits(p, c.minute, 2);
  *p++ = ':';
  return putDigits(p, c.second, 2);
}

}  // namespace

Time SystemNow() { return std::chrono::system_clock::now(); }

std::int64_t UnixSeconds(Time t) {
  // Floor and not a cast: half a second before the epoch gives -1, where a cast towards zero would
  // give 0.
  return std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count();
}

std::string ToDbDatetime(Time t) {
  auto secs = std::chrono::floor<std::chrono::seconds>(t);
  // Milliseconds are cut, not rounded: .9996 is written .999, so no carry into the seconds can
  // arise.
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t - secs).count();
  CivilTime c = ToLocalTime(std::chrono::system_clock::to_time_t(secs)).civil;
  if (fourDigitYear(c)) {
    char buf[32];
    char* p = putCivil(buf, c, ' ');
    *p++ = '.';
    p = putDigits(p, ms, 3);
    return std::string(buf, p);
  }
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}.{:03}", c.year, c.month, c.day, c.hour,
                     c.minute, c.second, ms);
}

std::optional<Time> ParseDbDatetime(std::string_view s) {
  int y, mo, d, h, mi, sec;
  // The length is tested first, which keeps the fixed positions after it in range.
  if (s.size() < 19 || s[4] != '-' || s[7] != '-' || s[10] != ' ' || s[13] != ':' ||
      s[16] != ':') {
    return std::nullopt;
  }
  if (!readInt(s, 0, 4, y) || !readInt(s, 5, 2, mo) || !readInt(s, 8, 2, d) ||
      !readInt(s, 11, 2, h) || !readInt(s, 14, 2, mi) || !readInt(s, 17, 2, sec)) {
    return std::nullopt;
  }
  long micros = 0;
  if (s.size() > 19) {
    if (s[19] != '.' || s.size() == 20 || s.size() > 26) return std::nullopt;
    // The first digit is worth 100000 microseconds and each next one a tenth of that: ".12" gives
    // 100000 + 20000 = 120000. With six digits at most, the scale is still 1 at the last.
    long scale = 100000;
    for (size_t i = 20; i < s.size(); ++i, scale /= 10) {
      if (s[i] < '0' || s[i] > '9') return std::nullopt;
      micros += (s[i] - '0') * scale;
    }
  }
  return FromDbDatetimeFields(y, mo, d, h, mi, sec, micros);
}

std::optional<Time> FromDbDatetimeFields(int y, int mo, int d, int h, int mi, int sec,
                                         long micros) {
  std::time_t tt = FromLocalTime(CivilTime{y, mo, d, h, mi, sec});
  // -1 is taken as failure, but it is also the second before the epoch, so it passes when the
  // fields name that day.
  if (tt == static_cast<std::time_t>(-1) && !(y == 1969 && mo == 12 && d == 31)) {
    return std::nullopt;
  }
  // A time point counts nanoseconds, about 292 years either side of 1970: a datetime outside
  // (a zero date, the year 1000) reads as malformed instead of overflowing.
  using std::chrono::seconds;
  constexpr std::int64_t kFirst =
      std::chrono::duration_cast<seconds>(Time::min().time_since_epoch()).count() + 1;
  // The second given up at the end of the range leaves room for the microseconds added below.
  constexpr std::int64_t kLast =
      std::chrono::duration_cast<seconds>(Time::max().time_since_epoch()).count() - 1;
  if (tt < kFirst || tt > kLast) return std::nullopt;
  return std::chrono::system_clock::from_time_t(tt) + std::chrono::microseconds(micros);
}

std::string FormatRFC3339(Time t, bool fraction) {
  auto secs = std::chrono::floor<std::chrono::seconds>(t);
  LocalTime local = ToLocalTime(std::chrono::system_clock::to_time_t(secs));
  const CivilTime& c = local.civil;
  char buf[48];
  char* p = buf;
  std::string wide;  // a year of more than four digits
  if (fourDigitYear(c)) {
    p = putCivil(p, c, 'T');
  } else {
    wide = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", c.year, c.month, c.day, c.hour,
                       c.minute, c.second);
  }
  if (fraction) {
    auto us = std::chrono::duration_cast<std::chrono::microseconds>(t - secs).count();
    if (us != 0) {
      *p++ = '.';
      // 120000 microseconds are written in full and trimmed to "12". At least one digit stays, as
      // zero was ruled out above.
      char* digits = p;
      p = putDigits(p, us, 6);
      while (p > digits && p[-1] == '0') --p;
    }
  }
  long off = local.offset;
  if (off == 0) {
    *p++ = 'Z';
  } else {
    *p++ = off < 0 ? '-' : '+';
    // The sign is already written, so the digits come from the absolute value: -12600 gives
    // "-03:30".
    if (off < 0) off = -off;
    p = putDigits(p, off / 3600, 2);
    *p++ = ':';
    p = putDigits(p, (off % 3600) / 60, 2);
  }
  // For a four-digit year wide is empty and buf holds the whole text; otherwise buf holds just the
  // fraction and the offset that follow the date.
  return wide.append(buf, p);
}

std::string HttpDate(Time t) {
  // Fixed English names, indexed by tm_wday (0 is Sunday) and tm_mon (0 is January), keep the
  // process's locale out of the header.
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::time_t tt = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(t));
  std::tm tm{};
  gmtime_r(&tt, &tm);
  return fmt::format("{}, {:02} {} {:04} {:02}:{:02}:{:02} GMT", kDays[tm.tm_wday], tm.tm_mday,
                     kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

}  // namespace qel
