// T_: the translation of a dotted key in the language the language middleware chose.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "http/context.hpp"
#include "i18n/format.hpp"

namespace qel::api {

// T___ over Locals(c).langID; with no language the key itself, without a lookup.
std::string T_(const http::Context& c, std::string_view key);
std::string T_(const http::Context& c, std::string_view key,
               std::span<const i18n::FormatArg> params);
inline std::string T_(const http::Context& c, std::string_view key,
                      std::initializer_list<i18n::FormatArg> params) {
  return T_(c, key, std::span<const i18n::FormatArg>(params.begin(), params.size()));
}

}  // namespace qel::api
