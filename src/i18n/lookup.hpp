// T___: the translation of a dotted key ("component.key", or "key" in component "be") in scope
// "Backend" for an explicit language. Never fails: a miss yields the key itself.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "i18n/format.hpp"

namespace qel::i18n {

inline constexpr std::string_view kBackendScope = "Backend";
inline constexpr std::string_view kDefaultComponent = "be";

std::string T___(std::uint64_t langId, std::string_view key);
// The same, with the found text formatted with `params`.
std::string T___(std::uint64_t langId, std::string_view key, std::span<const FormatArg> params);
inline std::string T___(std::uint64_t langId, std::string_view key,
                        std::initializer_list<FormatArg> params) {
  return T___(langId, key, std::span<const FormatArg>(params.begin(), params.size()));
}

// The component and the key within it: "a.b.c" → ("a", "b.c"); "message_ok" → ("be", ...).
std::pair<std::string_view, std::string_view> SplitKey(std::string_view key);

}  // namespace qel::i18n
