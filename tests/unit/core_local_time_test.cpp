// Local-time conversions without the C library's lock give the library's own answers: every
// change of the clock of several zones (both directions, half-hour ones, a skipped day, a zone
// without DST), leap days and fields out of range, compared with mktime and localtime_r.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "core/time.hpp"

namespace qel {
namespace {

class ZoneScope {
 public:
  explicit ZoneScope(const std::string& tz) {
    const char* old = std::getenv("TZ");
    if (old != nullptr) saved_ = old;
    setenv("TZ", tz.c_str(), 1);
    tzset();
  }
  ~ZoneScope() {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  ZoneScope(const ZoneScope&) = delete;
  ZoneScope& operator=(const ZoneScope&) = delete;

 private:
  std::optional<std::string> saved_;
};

long libraryOffset(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm.tm_gmtoff;
}

// The instants where the zone's offset changes between two years, found hour by hour and
// narrowed to the second.
std::vector<std::time_t> changesOfClock(int fromYear, int toYear) {
  std::tm from{}, to{};
  from.tm_year = fromYear - 1900;
  from.tm_mday = 1;
  to.tm_year = toYear - 1900;
  to.tm_mday = 1;
  std::time_t t = timegm(&from), end = timegm(&to);
  std::vector<std::time_t> out;
  for (long prev = libraryOffset(t); t < end; t += 1800) {
    long now = libraryOffset(t + 1800);
    if (now == prev) continue;
    std::time_t lo = t, hi = t + 1800;  // offset(lo) == prev, offset(hi) != prev
    while (hi - lo > 1) {
      std::time_t mid = lo + (hi - lo) / 2;
      (libraryOffset(mid) == prev ? lo : hi) = mid;
    }
    out.push_back(hi);
    prev = now;
  }
  return out;
}

struct Fields {
  int y, mo, d, h, mi, s;
};

std::time_t mktimeOf(const Fields& f) {
  std::tm tm{};
  tm.tm_year = f.y - 1900;
  tm.tm_mon = f.mo - 1;
  tm.tm_mday = f.d;
  tm.tm_hour = f.h;
  tm.tm_min = f.mi;
  tm.tm_sec = f.s;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

// mktime's answer after a call two days earlier and after one two days later: for a time that
// occurs twice they differ (glibc starts from the previous call's offset).
std::pair<std::time_t, std::time_t> mktimeBothWays(const Fields& f) {
  mktimeOf(Fields{f.y, f.mo, f.d - 2, f.h, f.mi, f.s});
  std::time_t afterEarlier = mktimeOf(f);
  mktimeOf(Fields{f.y, f.mo, f.d + 2, f.h, f.mi, f.s});
  std::time_t afterLater = mktimeOf(f);
  return {afterEarlier, afterLater};
}

std::string dbText(const Fields& f, std::string_view fraction = "") {
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}{}", f.y, f.mo, f.d, f.h, f.mi, f.s,
                     fraction);
}

// ParseDbDatetime against mktime: equal wherever mktime has one answer; where it has two (a
// time the change repeats or, on some changes, skips), the one it gives after a call from
// before the change, i.e. the reading with the offset in force before it. Counts those times.
void expectParsedLikeMktime(const Fields& f, int& ambiguous) {
  auto [afterEarlier, afterLater] = mktimeBothWays(f);
  std::string text = dbText(f, ".250");
  std::optional<Time> got = ParseDbDatetime(text);
  ASSERT_TRUE(got) << text;
  if (afterEarlier != afterLater) ++ambiguous;
  EXPECT_EQ(*got,
            std::chrono::system_clock::from_time_t(afterEarlier) + std::chrono::milliseconds(250))
      << text << " mktime " << afterEarlier << " / " << afterLater;
}

// ToDbDatetime and FormatRFC3339 against localtime_r.
void expectFormattedLikeLocaltime(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  Time at = std::chrono::system_clock::from_time_t(t) + std::chrono::milliseconds(5);
  char want[64];
  std::strftime(want, sizeof want, "%Y-%m-%d %H:%M:%S.005", &tm);
  EXPECT_EQ(ToDbDatetime(at), want) << t;
  long off = tm.tm_gmtoff;
  std::string zone = off == 0 ? "Z"
                              : fmt::format("{}{:02}:{:02}", off < 0 ? '-' : '+',
                                            std::labs(off) / 3600, std::labs(off) % 3600 / 60);
  std::strftime(want, sizeof want, "%Y-%m-%dT%H:%M:%S.005", &tm);
  EXPECT_EQ(FormatRFC3339(at, true), want + zone) << t;
}

TEST(LocalTimeTest, EveryChangeOfTheClockReadsAndWritesLikeTheCLibrary) {
  struct Zone {
    std::string tz;
    int fromYear, toYear;
    bool hasChanges;
  };
  for (const Zone& z : {Zone{"Europe/Warsaw", 1900, 2040, true},
                        Zone{"America/New_York", 1960, 2040, true},
                        Zone{"Australia/Lord_Howe", 1975, 2040, true},  // half-hour DST
                        Zone{"Pacific/Apia", 2010, 2013, true},         // skipped 2011-12-30
                        Zone{"CET-1CEST,M3.5.0,M10.5.0/3", 2020, 2030, true},  // POSIX rule
                        Zone{"Asia/Tokyo", 1960, 2040, false},  // no DST since 1951
                        Zone{"UTC", 1970, 2040, false}}) {
    SCOPED_TRACE(z.tz);
    ZoneScope scope(z.tz);
    std::vector<std::time_t> changes = changesOfClock(z.fromYear, z.toYear);
    EXPECT_EQ(!changes.empty(), z.hasChanges);
    int ambiguous = 0, changesBack = 0;
    for (std::time_t change : changes) {
      long before = libraryOffset(change - 1), after = libraryOffset(change);
      if (after < before) ++changesBack;
      // Instants around the change, to the second at its edges.
      for (std::time_t t = change - 7200; t <= change + 7200; t += 300) {
        expectFormattedLikeLocaltime(t);
      }
      for (std::time_t t = change - 2; t <= change + 2; ++t) expectFormattedLikeLocaltime(t);
      // Local times on both sides of the change and inside its gap or overlap, read back.
      for (long off : {before, after}) {
        std::time_t local0 = change + off;  // the change on this side's wall clock
        for (long long dt = -7200; dt <= 7200; dt += 300) {
          std::tm tm{};
          std::time_t wall = static_cast<std::time_t>(local0 + dt);
          gmtime_r(&wall, &tm);
          expectParsedLikeMktime(Fields{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                                        tm.tm_min, tm.tm_sec},
                                 ambiguous);
        }
        for (int ds = -2; ds <= 2; ++ds) {
          std::tm tm{};
          std::time_t wall = static_cast<std::time_t>(local0 + ds);
          gmtime_r(&wall, &tm);
          expectParsedLikeMktime(Fields{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                                        tm.tm_min, tm.tm_sec},
                                 ambiguous);
        }
      }
    }
    if (z.tz == "Europe/Warsaw" || z.tz == "America/New_York" || z.tz == "Australia/Lord_Howe") {
      EXPECT_GT(changesBack, 10);  // the table really went through repeated hours
      EXPECT_GT(ambiguous, 10);
    }
  }
}

TEST(LocalTimeTest, LeapDaysAndFieldsOutOfRangeAreCarriedOverLikeMktime) {
  const std::vector<Fields> cases = {
      {2024, 2, 29, 12, 0, 0},  {2000, 2, 29, 23, 59, 59}, {1900, 2, 29, 0, 0, 0},
      {2100, 2, 29, 0, 0, 0},   {2023, 2, 29, 1, 2, 3},    {2024, 12, 31, 23, 59, 59},
      {2026, 13, 1, 0, 0, 0},   {2026, 0, 10, 0, 0, 0},    {2026, 1, 32, 25, 61, 61},
      {2026, 1, 0, 0, 0, 0},    {1970, 1, 1, 0, 0, 0},     {1969, 12, 31, 23, 59, 59},
      {1700, 1, 1, 0, 0, 0},    {2200, 12, 31, 23, 59, 59}, {2026, 3, 29, 99, 99, 99},
      {2026, 10, 25, 2, 59, 60}, {1900, 1, 1, 0, 0, 0}};
  for (std::string tz : {"Europe/Warsaw", "America/New_York", "Australia/Lord_Howe", "UTC"}) {
    SCOPED_TRACE(tz);
    ZoneScope scope(tz);
    int ambiguous = 0;
    for (const Fields& f : cases) expectParsedLikeMktime(f, ambiguous);
    for (const Fields& f : cases) {
      std::time_t t = mktimeOf(f);
      expectFormattedLikeLocaltime(t);
    }
  }
}

// The digits are written by hand: sub-second parts and offsets of every shape, against the
// text a format string gives.
TEST(LocalTimeTest, FractionsAndOffsetsAreWrittenLikeAFormatString) {
  using std::chrono::microseconds;
  using std::chrono::nanoseconds;
  const std::vector<nanoseconds> parts = {
      nanoseconds(0),         nanoseconds(500),      microseconds(1),   microseconds(10),
      microseconds(120000),   microseconds(100000),  microseconds(5000), microseconds(999999),
      nanoseconds(999999999), microseconds(123456),  microseconds(654321)};
  for (std::string tz : {"Europe/Warsaw", "America/St_Johns", "Australia/Lord_Howe",
                         "Asia/Kathmandu", "UTC"}) {
    SCOPED_TRACE(tz);
    ZoneScope scope(tz);
    for (std::time_t base : {std::time_t{0}, std::time_t{951782400}, std::time_t{1798761599},
                             std::time_t{-2208988800}, std::time_t{4102444800}}) {
      std::tm tm{};
      localtime_r(&base, &tm);
      long off = tm.tm_gmtoff;
      std::string zone = off == 0 ? "Z"
                                  : fmt::format("{}{:02}:{:02}", off < 0 ? '-' : '+',
                                                std::labs(off) / 3600, std::labs(off) % 3600 / 60);
      std::string civil = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", tm.tm_year + 1900,
                                      tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
      for (nanoseconds part : parts) {
        Time at = std::chrono::system_clock::from_time_t(base) + part;
        auto us = std::chrono::duration_cast<microseconds>(part).count();
        auto ms = us / 1000;
        std::string digits = fmt::format("{:06}", us);
        while (!digits.empty() && digits.back() == '0') digits.pop_back();
        std::string fraction = digits.empty() ? "" : "." + digits;
        EXPECT_EQ(FormatRFC3339(at, true), civil + fraction + zone) << base << " " << us;
        EXPECT_EQ(FormatRFC3339(at, false), civil + zone) << base << " " << us;
        std::string db = civil;
        db[10] = ' ';
        EXPECT_EQ(ToDbDatetime(at), fmt::format("{}.{:03}", db, ms)) << base << " " << us;
      }
    }
  }
}

// A time point counts nanoseconds: datetimes beyond its years (a zero date the database may
// hold, the year 1000) read as malformed, never as an overflowed count.
TEST(LocalTimeTest, DatetimesBeyondTheTimePointsYearsReadAsMalformed) {
  ZoneScope scope("Europe/Warsaw");
  for (std::string_view text : {"0000-00-00 00:00:00", "0000-00-00 00:00:00.000",
                                "1000-01-01 00:00:00", "1677-01-01 00:00:00",
                                "2263-01-01 00:00:00", "9999-12-31 23:59:59.999999"}) {
    EXPECT_FALSE(ParseDbDatetime(text)) << text;
  }
  for (std::string_view text : {"1678-01-01 00:00:00", "2262-01-01 00:00:00.5"}) {
    auto t = ParseDbDatetime(text);
    ASSERT_TRUE(t) << text;
    EXPECT_EQ(ToDbDatetime(*t).substr(0, 19), text.substr(0, 19));
  }
}

TEST(LocalTimeTest, AChangeOfTzIsFollowedAtOnce) {
  Time t;
  {
    ZoneScope scope("Europe/Warsaw");
    t = *ParseDbDatetime("2026-07-01 12:00:00");
    EXPECT_EQ(FormatRFC3339(t, false), "2026-07-01T12:00:00+02:00");
  }
  {
    ZoneScope scope("America/New_York");
    EXPECT_EQ(FormatRFC3339(t, false), "2026-07-01T06:00:00-04:00");
    EXPECT_EQ(ToDbDatetime(*ParseDbDatetime("2026-01-15 08:30:00")), "2026-01-15 08:30:00.000");
  }
  {
    ZoneScope scope("UTC");
    EXPECT_EQ(FormatRFC3339(t, false), "2026-07-01T10:00:00Z");
  }
}

}  // namespace
}  // namespace qel
