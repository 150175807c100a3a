// Text-to-value conversions with the exact rules and error texts of the environment loader:
// signed 64-bit decimals, the twelve boolean spellings and durations ("1h30m", "1.5h", "0").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "config/config.hpp"
#include "core/result.hpp"

namespace qel::config {

// Optional sign and decimal digits only: `strconv.ParseInt: parsing "abc": invalid syntax`.
Result<std::int64_t> ParseInt(std::string_view text);
// "1", "t", "T", "TRUE", "true", "True" and their false forms; nothing else.
Result<bool> ParseBool(std::string_view text);
// Decimal numbers with optional fractions and units ns, us, µs, μs, ms, s, m, h, an optional
// leading sign; the bare "0". `time: missing unit in duration "30"` and the like.
Result<Duration> ParseDuration(std::string_view text);

// The quoted forms the two families of messages use for the offending text.
std::string QuoteStrconv(std::string_view text);
std::string QuoteTime(std::string_view text);

}  // namespace qel::config
