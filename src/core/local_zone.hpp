// Conversions between time points and the process's local time (its TZ, DST included) that
// take no process-wide lock: mktime and localtime_r serialise every thread on the C library's
// time-zone lock, which the request path cannot afford once per date column.
#pragma once

#include <ctime>

namespace qel {

// Calendar fields as written in a database datetime. Fields out of their range are carried
// over the way mktime does it (month 13 is January of the next year, day 0 the month's eve).
struct CivilTime {
  long long year = 1970;
  int month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

struct LocalTime {
  CivilTime civil;
  long offset = 0;  // seconds east of UTC in force at that instant
};

// The local calendar time of an instant, as localtime_r gives it.
LocalTime ToLocalTime(std::time_t t);

// The instant a local calendar time names. A time the clock skips or repeats at a change is
// read with the offset in force before the change (for a repeated time, its first occurrence):
// mktime's answer whenever its previous call was before the change, where its answer for such
// times depends on its previous call.
std::time_t FromLocalTime(const CivilTime& c);

}  // namespace qel
