// The rule for the style attribute of shop HTML: a text may colour, size, space and border its
// own content, never take it out of its box, lay it over the rest of the page or hide it.
#pragma once

#include <string_view>

namespace qel::product {

// True when `declarations` (the attribute's value, references already decoded) is a list of
// "property: value" pairs whose properties are all on the allow-list (colours, fonts, text,
// spacing, borders, sizes, list style, alignment) and whose values hold only keywords, strings,
// hex colours, non-negative numbers in length units or percent, and the rgb()/hsl() functions.
// Refused with them: url(, expression(, var( and every other function, @import, !important,
// escapes, comments, negative lengths, viewport units and "transparent".
bool isAllowedStyle(std::string_view declarations);

}  // namespace qel::product
