#include "core/local_zone.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>

namespace qel {
namespace {

constexpr long long kSecondsPerDay = 86400;
constexpr long long kSecondsPerHour = 3600;

long long floorDiv(long long a, long long b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// Days since 1970-01-01 of a proleptic Gregorian date (month 1..12), after Howard Hinnant's
// days_from_civil.
long long daysFromCivil(long long y, int m, int d) {
  y -= m <= 2;
  long long era = floorDiv(y, 400);
  long long yoe = y - era * 400;
  long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

CivilTime civilFromSeconds(long long s) {
  long long days = floorDiv(s, kSecondsPerDay);
  long long rest = s - days * kSecondsPerDay;
  long long z = days + 719468;
  long long era = floorDiv(z, 146097);
  long long doe = z - era * 146097;
  long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long long mp = (5 * doy + 2) / 153;
  CivilTime c;
  c.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  c.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  c.year = yoe + era * 400 + (c.month <= 2);
  c.hour = static_cast<int>(rest / kSecondsPerHour);
  c.minute = static_cast<int>(rest % kSecondsPerHour / 60);
  c.second = static_cast<int>(rest % 60);
  return c;
}

// The calendar fields read as if they were UTC, carried over like mktime carries them.
long long secondsAsIfUtc(const CivilTime& c) {
  long long month0 = c.month - 1;
  long long year = c.year + floorDiv(month0, 12);
  month0 -= floorDiv(month0, 12) * 12;
  long long days = daysFromCivil(year, static_cast<int>(month0 + 1), 1) + (c.day - 1);
  return days * kSecondsPerDay + c.hour * kSecondsPerHour + c.minute * 60LL + c.second;
}

long libraryOffset(std::time_t t) {
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr) return 0;
  return tm.tm_gmtoff;
}

// One UTC hour's offset, kept when the whole hour has the same one (every hour without a
// change of the clock); the rare hour with a change asks the library for each instant.
struct HourOffset {
  long long hour = 0;
  long offset = 0;
  bool filled = false;
  bool uniform = false;
};

struct ThreadZone {
  std::string tz;  // the TZ the offsets were read under
  bool tzSet = false;
  bool read = false;
  std::array<HourOffset, 256> hours{};
};

thread_local ThreadZone zone;

// A change of TZ (tests switch it) empties the cache and makes the library read the zone anew,
// as mktime does on every call.
void followTz() {
  const char* tz = std::getenv("TZ");
  bool same = zone.read && (tz != nullptr) == zone.tzSet && (tz == nullptr || zone.tz == tz);
  if (same) return;
  tzset();
  zone.hours.fill(HourOffset{});
  zone.tzSet = tz != nullptr;
  zone.tz = tz != nullptr ? tz : "";
  zone.read = true;
}

long offsetAt(std::time_t t) {
  long long hour = floorDiv(static_cast<long long>(t), kSecondsPerHour);
  HourOffset& slot = zone.hours[static_cast<size_t>(hour) % zone.hours.size()];
  if (!slot.filled || slot.hour != hour) {
    auto start = static_cast<std::time_t>(hour * kSecondsPerHour);
    long first = libraryOffset(start);
    slot = HourOffset{hour, first, true, first == libraryOffset(start + kSecondsPerHour - 1)};
  }
  return slot.uniform ? slot.offset : libraryOffset(t);
}

// The instant of local seconds (calendar fields read as if they were UTC).
std::time_t readLocal(long long local) {
  // A change of the clock lies between a day before and a day after; no zone changes twice
  // within two days.
  long before = offsetAt(static_cast<std::time_t>(local - kSecondsPerDay));
  long after = offsetAt(static_cast<std::time_t>(local + kSecondsPerDay));
  auto withBefore = static_cast<std::time_t>(local - before);
  if (before == after || offsetAt(withBefore) == before) return withBefore;
  auto withAfter = static_cast<std::time_t>(local - after);
  if (offsetAt(withAfter) == after) return withAfter;
  return withBefore;  // skipped by the change: read with the offset before it
}

}  // namespace

LocalTime ToLocalTime(std::time_t t) {
  followTz();
  long offset = offsetAt(t);
  return LocalTime{civilFromSeconds(static_cast<long long>(t) + offset), offset};
}

std::time_t FromLocalTime(const CivilTime& c) {
  followTz();
  // Seconds beyond the minute are added after the reading, as mktime adds them.
  CivilTime inMinute = c;
  inMinute.second = std::clamp(c.second, 0, 59);
  return readLocal(secondsAsIfUtc(inMinute)) + (c.second - inMinute.second);
}

}  // namespace qel
