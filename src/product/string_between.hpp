// Cutting one marked block out of a model's answer by plain substring search.
#pragma once

#include <string>
#include <string_view>

namespace qel::product {

struct StringInBetween {
  bool success = false;
  std::string result;
};

// The text between the first `start` in `str` and the first `end` after it, untrimmed (may be
// empty); success false and an empty result when either marker is missing.
StringInBetween GetStringInBetween(std::string_view str, std::string_view start,
                                   std::string_view end);

}  // namespace qel::product
