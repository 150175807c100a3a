/*
 * Reads the text columns of a result row as typed values. An index past the last column throws
 * std::out_of_range.
 */
#include <charconv>

#include "db/pool.hpp"

namespace qel::db {
namespace {

// The whole text must be a number that fits T: "12x" gives 0, and so does "-1" for an unsigned T.
template <class T>
T parseNumber(const std::optional<std::string>& col) {
  if (!col) return 0;
  T out = 0;
  const char* end = col->data() + col->size();
  auto r = std::from_chars(col->data(), end, out);
  if (r.ec != std::errc{} || r.ptr != end) return 0;
  return out;
}

}  // namespace

std::string Row::str(size_t i) const { return cols_.at(i).value_or(std::string{}); }

std::optional<std::string> Row::optStr(size_t i) const { return cols_.at(i); }

std::uint64_t Row::u64(size_t i) const { return parseNumber<std::uint64_t>(cols_.at(i)); }

std::int64_t Row::i64(size_t i) const { return parseNumber<std::int64_t>(cols_.at(i)); }

// A nonzero number is true; the text "true" is no number and reads as false.
bool Row::boolean(size_t i) const { return parseNumber<std::int64_t>(cols_.at(i)) != 0; }

Time Row::time(size_t i) const { return optTime(i).value_or(Time{}); }

std::optional<Time> Row::optTime(size_t i) const {
  const auto& col = cols_.at(i);
  if (!col) return std::nullopt;
  return ParseDbDatetime(*col);
}

}  // namespace qel::db
