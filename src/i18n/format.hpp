// Format: printf-style substitution for translated texts. Verbs: %s and %v (plain text form),
// %d (whole numbers), %q (quoted text), %% (a literal percent sign). Mistakes are written into
// the text, never thrown: %!d(MISSING), %!z(value), %!(NOVERB), %!(EXTRA value).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace qel::i18n {

using FormatArg = std::variant<std::string, std::int64_t, std::uint64_t, double, bool>;

std::string Format(std::string_view text, std::span<const FormatArg> params = {});

}  // namespace qel::i18n
