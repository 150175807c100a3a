// `links`: the `href` values of a translation's anchors must be those of its source, as a
// multiset. A query string's parameters are compared in any order ("?a=1&b=2" is "?b=2&a=1"):
// servers read them by name, so a model that reorders them has not changed where the link goes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "quality/flag.hpp"

namespace qel::quality {

// The href values of the anchors of a markup text, references decoded, in order.
std::vector<std::string> LinkTargets(std::string_view markup);
// The form links are compared in: spaces around trimmed, query parameters sorted.
std::string ComparableLink(std::string_view href);

void CheckLinks(std::string_view field, std::string_view source, std::string_view target,
                Flags& out);

}  // namespace qel::quality
