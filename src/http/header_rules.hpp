// The rule every response header passes before it is written.
#pragma once

#include <string_view>

namespace qel::http {

// Header names are tokens; values may not hold CR, LF or NUL (no header injection).
bool IsSafeHeader(std::string_view name, std::string_view value);

}  // namespace qel::http
