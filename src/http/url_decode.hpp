// Percent-decoding of request paths, query strings and URL-encoded form bodies.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qel::http {

// Decodes %XX escapes; with `plusAsSpace` a '+' becomes a space (query and form data). An
// escape that is not two hexadecimal digits is kept literally.
std::string PercentDecode(std::string_view s, bool plusAsSpace);

// "a=1&b=x+y&a=2" → {a,1},{b,"x y"},{a,2}; names and values decoded, empty names skipped,
// a pair without '=' has the empty value.
std::vector<std::pair<std::string, std::string>> ParseQueryString(std::string_view s);

}  // namespace qel::http
