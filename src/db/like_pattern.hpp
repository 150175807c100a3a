// LIKE patterns built from input, so that the input's own % and _ stay literal.
#pragma once

#include <string>
#include <string_view>

namespace qel::db {

// `text` as a pattern that matches it anywhere, with '!' as the escape character: use it as
// `column LIKE ? ESCAPE '!'`.
std::string ContainsPattern(std::string_view text);

}  // namespace qel::db
