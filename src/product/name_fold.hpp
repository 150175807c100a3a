// Letters utf8mb4_unicode_ci keeps apart from the Latin letters people type for them (a Polish
// "lyzka" for "łyżka"): folded away before the collation compares, for names and queries alike.
#pragma once

#include <string>
#include <string_view>

namespace qel::product {

// `sqlExpression` (a column or a placeholder) inside SQL that replaces ł, ø, đ, ß, æ, œ, ı and
// their capitals by l, o, d, ss, ae, oe, i; the collation then folds case and accents as ever.
std::string FoldedName(std::string_view sqlExpression);

}  // namespace qel::product
