// `length`: a meta title over 60 characters or a meta description over 160 (search results cut
// them there), and any field within 5 % of its column's limit. Characters are counted as a
// person sees them: grapheme clusters, so a letter with combining marks is one character;
// column limits are counted as the column counts them (code points, or bytes for text columns).
#pragma once

#include <cstddef>
#include <string_view>

#include "quality/flag.hpp"

namespace qel::quality {

inline constexpr size_t kMetaTitleShown = 60;
inline constexpr size_t kMetaDescriptionShown = 160;

// Extended grapheme clusters of UTF-8 text (ill-formed bytes count one each).
size_t CountGraphemes(std::string_view text);

void CheckLength(std::string_view field, std::string_view target, Flags& out);

}  // namespace qel::quality
