// The checks of a translation against its source: each finding is a named flag on one field,
// a warning for the person who reviews it; none of them stops a save.
#pragma once

#include <array>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace qel::quality {

inline constexpr std::string_view kCheckNumbers = "numbers";
inline constexpr std::string_view kCheckLinks = "links";
inline constexpr std::string_view kCheckMarkup = "markup";
inline constexpr std::string_view kCheckGlossary = "glossary";
inline constexpr std::string_view kCheckLength = "length";
inline constexpr std::string_view kCheckUntranslated = "untranslated";
inline constexpr std::string_view kCheckEmpty = "empty";
inline constexpr std::string_view kCheckTruncated = "truncated";

inline constexpr std::array<std::string_view, 8> kChecks = {
    kCheckNumbers, kCheckLinks,        kCheckMarkup, kCheckGlossary,
    kCheckLength,  kCheckUntranslated, kCheckEmpty,  kCheckTruncated};

bool IsCheckName(std::string_view name);

struct Flag {
  std::string check;
  std::string field;
  std::string detail;  // plain English with the values involved, for API callers
  // What the check saw, by name ("ends_mid_sentence"), and the values it names, so a screen can
  // say it in the reader's language. Flags stored before reasons existed have "" and {}.
  std::string reason;
  boost::json::object values;
  bool operator==(const Flag&) const = default;
};
using Flags = std::vector<Flag>;

boost::json::value ToJson(const Flag& f);
boost::json::value ToJson(const Flags& flags);
// Flags as ToJson wrote them; members of the wrong shape are left out (stored rows can be
// changed by hand).
Flags FlagsFromJson(const boost::json::value& v);

// At most this many entries of a list in `values`; the rest is left out.
inline constexpr size_t kMaxListedValues = 20;
// Up to kMaxListedValues of `items`, each shortened, as a JSON array.
boost::json::array ListedValues(const std::vector<std::string>& items, size_t maxBytes = 200);

// Long values are cut (at a character boundary) with "…", so a detail stays short.
std::string Shorten(std::string_view text, size_t maxBytes = 80);

}  // namespace qel::quality
