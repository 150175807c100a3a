/*
 * Turns the cells of one result row into strings, numbers and times. A cell is NULL, a slice of
 * one text buffer shared by the row, or a datetime kept as fields, and each accessor converts it
 * when asked. The optional accessors keep NULL apart; the plain ones turn it into an empty string,
 * zero, false or a default Time. A column index out of range throws from at().
 */
#include <charconv>

#include "db/pool.hpp"

namespace qel::db {
namespace {

template <class T>
T parseNumber(std::string_view text) {
  T out = 0;
  const char* end = text.data() + text.size();
  auto r = std::from_chars(text.data(), end, out);
  // The whole text must be a number that fits T: "42" gives 42, while "42x", "4.5", an empty text
  // and an overflow give 0.
  if (r.ec != std::errc{} || r.ptr != end) return 0;
  return out;
}

// Fills from the right, so 7 in width 2 becomes "07"; digits beyond the width are lost at the
// front. Returns the place just after the field.
char* putDigits(char* p, unsigned long value, int width) {
  for (int i = width - 1; i >= 0; --i, value /= 10) p[i] = static_cast<char>('0' + value % 10);
  return p + width;
}

// The fraction the text shows: `digits` of the microseconds, the rest cut off.
long shownMicros(const DbDatetime& d) {
  long scale = 1;
  // One factor of ten for each hidden digit: with 3 digits the scale is 1000, and 123456 becomes
  // 123000.
  for (int i = d.digits; i < 6; ++i) scale *= 10;
  return d.digits == 0 ? 0 : static_cast<long>(d.micros) / scale * scale;
}

}  // namespace

// As the client library writes it: each field zero-padded ("%04u-%02u-%02u %02u:%02u:%02u"),
// then the first `digits` of the six-digit microseconds.
std::string DatetimeText(const DbDatetime& d) {
  // The longest text is 26 characters: 19 up to the seconds, a point and six digits.
  char buf[32];
  char* p = putDigits(buf, d.year, 4);
  *p++ = '-';
  p = putDigits(p, d.month, 2);
  *p++ = '-';
  p = putDigits(p, d.day, 2);
  *p++ = ' ';
  p = putDigits(p, d.hour, 2);
  *p++ = ':';
  p = putDigits(p, d.minute, 2);
  *p++ = ':';
  p = putDigits(p, d.second, 2);
  if (d.digits > 0) {
    // All six digits are written first so that leading zeros survive the cut: 45000 microseconds
    // with 3 digits give ".045".
    char micros[6];
    putDigits(micros, d.micros % 1000000, 6);
    *p++ = '.';
    for (int i = 0; i < d.digits && i < 6; ++i) *p++ = micros[i];
  }
  return std::string(buf, p);
}

Row::Row(const std::vector<std::optional<std::string>>& cols) : cells_(cols.size()) {
  for (size_t i = 0; i < cols.size(); ++i) {
    if (!cols[i]) continue;
    cells_[i].kind = Cell::Kind::kText;
    // An offset, not a pointer, because text_ may move as it grows; it must be taken before the
    // append.
    cells_[i].offset = static_cast<std::uint32_t>(text_.size());
    cells_[i].size = static_cast<std::uint32_t>(cols[i]->size());
    text_ += *cols[i];
  }
}

std::optional<std::string> Row::optStr(size_t i) const {
  const Cell& c = cells_.at(i);
  switch (c.kind) {
    case Cell::Kind::kNull: return std::nullopt;
    case Cell::Kind::kText: return std::string(text_, c.offset, c.size);
    case Cell::Kind::kDatetime: return DatetimeText(c.datetime);
  }
  return std::nullopt;
}

std::string Row::str(size_t i) const { return optStr(i).value_or(std::string{}); }

// A datetime cell always gives 0, since parsing stops at the dash after the year.
template <class T>
T Row::number(size_t i) const {
  const Cell& c = cells_.at(i);
  switch (c.kind) {
    case Cell::Kind::kNull: return 0;
    case Cell::Kind::kText: return parseNumber<T>(std::string_view(text_).substr(c.offset, c.size));
    case Cell::Kind::kDatetime: return parseNumber<T>(DatetimeText(c.datetime));
  }
  return 0;
}

std::uint64_t Row::u64(size_t i) const { return number<std::uint64_t>(i); }

std::int64_t Row::i64(size_t i) const { return number<std::int64_t>(i); }

bool Row::boolean(size_t i) const { return number<std::int64_t>(i) != 0; }

Time Row::time(size_t i) const { return optTime(i).value_or(Time{}); }

std::optional<Time> Row::optTime(size_t i) const {
  const Cell& c = cells_.at(i);
  switch (c.kind) {
    case Cell::Kind::kNull: return std::nullopt;
    case Cell::Kind::kText:
      return ParseDbDatetime(std::string_view(text_).substr(c.offset, c.size));
    case Cell::Kind::kDatetime: {
      // Only the digits of the fraction that str() would show are passed on.
      const DbDatetime& d = c.datetime;
      return FromDbDatetimeFields(d.year, d.month, d.day, d.hour, d.minute, d.second,
                                  shownMicros(d));
    }
  }
  return std::nullopt;
}

}  // namespace qel::db
