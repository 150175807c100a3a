// `numbers`: the numbers of a translation must be those of its source, as a multiset. A decimal
// comma and a decimal point are the same; thousands separators (point, comma, space, no-break
// and thin spaces, apostrophe) are ignored, so "1 299,00", "1.299,00" and "1299.00" are one
// number. A lone point or comma before exactly three digits groups thousands ("1.299" is 1299),
// except after a lone 0 ("0,125").
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "quality/flag.hpp"

namespace qel::quality {

// The numbers of a visible text in their canonical form ("1299", "2.5"), in order.
std::vector<std::string> NumbersIn(std::string_view visible);

void CheckNumbers(std::string_view field, std::string_view sourceVisible,
                  std::string_view targetVisible, Flags& out);

}  // namespace qel::quality
