// T_: the translation of a dotted key in the language the language middleware chose.
#pragma once

#include <string>
#include <string_view>

#include "http/context.hpp"

namespace qel::api {

// T___ over c.locals.langID; with no language the key itself.
std::string T_(const http::Context& c, std::string_view key);

}  // namespace qel::api
