// The framework's own error answers, for requests it refuses before or outside the router:
// {"error": text} as JSON.
#pragma once

#include <string_view>

#include "http/context.hpp"

namespace qel::http {

Response ErrorResponse(int status, std::string_view text);

}  // namespace qel::http
