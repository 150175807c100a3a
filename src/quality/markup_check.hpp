// `markup`: a markup field whose structure differs from its source's (elements, attributes,
// references, as the review shows them), or that the save's markup check would refuse.
#pragma once

#include <string_view>

#include "quality/flag.hpp"

namespace qel::quality {

void CheckMarkup(std::string_view field, std::string_view source, std::string_view target,
                 Flags& out);

}  // namespace qel::quality
