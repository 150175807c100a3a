// Whether a translation is all there: `empty` (a field empty where its source has text),
// `untranslated` (more than 20 characters identical to the source) and `truncated` (a field
// whose source has more than 200 characters and whose translation is under 40 % of the
// source's length, or ends inside an element or a sentence that the source completes).
// Lengths are of the visible text, in code points.
#pragma once

#include <string>
#include <string_view>

#include "quality/flag.hpp"

namespace qel::quality {

inline constexpr size_t kUntranslatedMin = 20;
inline constexpr size_t kTruncationMin = 200;

// The innermost element left open at the end of a markup text ("p"), "<" for a tag cut off,
// "" when every element is closed.
std::string OpenAtEnd(std::string_view markup);
// The visible text ends with a sentence mark (after closing quotes and brackets).
bool EndsSentence(std::string_view visible);

// True when the field is empty where its source has text: the other checks are then moot.
bool CheckEmpty(std::string_view field, std::string_view sourceVisible,
                std::string_view targetVisible, Flags& out);
void CheckUntranslated(std::string_view field, std::string_view source, std::string_view target,
                       std::string_view sourceVisible, Flags& out);
void CheckTruncated(std::string_view field, std::string_view source, std::string_view target,
                    std::string_view sourceVisible, std::string_view targetVisible, Flags& out);

}  // namespace qel::quality
