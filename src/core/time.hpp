// Time points and their text forms: database datetimes in local time, RFC 3339, HTTP dates.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qel {

using Time = std::chrono::system_clock::time_point;
// The source of "now"; components take one so tests can hold the clock.
using Clock = std::function<Time()>;
Time SystemNow();

// "2026-12-22 10:00:00.123" in the process's local time zone (datetime(3) columns).
std::string ToDbDatetime(Time t);
// Reads "YYYY-MM-DD HH:MM:SS[.fraction]" as local time; nullopt when malformed.
std::optional<Time> ParseDbDatetime(std::string_view text);
// The same reading of the fields of such a text (for datetimes that arrive as fields).
std::optional<Time> FromDbDatetimeFields(int year, int month, int day, int hour, int minute,
                                         int second, long micros);

// RFC 3339 in local time with the zone offset ("Z" for a zero offset). With `fraction`, the
// sub-second digits are written only as far as they are not zero (microsecond precision).
std::string FormatRFC3339(Time t, bool fraction);

// IMF-fixdate in GMT: "Tue, 22 Dec 2026 10:00:00 GMT".
std::string HttpDate(Time t);

// Cuts a time point to whole seconds since the epoch.
std::int64_t UnixSeconds(Time t);

}  // namespace qel
