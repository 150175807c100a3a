// The conditional request headers If-Match and If-None-Match over entity tags: "*" or a list of
// tags, each "\"opaque\"" or weak "W/\"opaque\"".
#pragma once

#include <optional>
#include <string_view>

namespace qel::http {

// Whether If-Match holds for the current tag (nullopt: the resource has no current
// representation). Strong comparison: a weak tag never matches. A header that cannot be read
// does not hold either, so a write is never let through by accident.
bool IfMatchHolds(std::string_view header, std::optional<std::string_view> current);

// Whether If-None-Match names the current tag (weak comparison, "*" names any existing one).
// A header that cannot be read names nothing.
bool IfNoneMatchNames(std::string_view header, std::optional<std::string_view> current);

}  // namespace qel::http
