/*
 * Finds the two markers with plain searches and copies what lies between them.
 */
#include "product/string_between.hpp"

namespace qel::product {

StringInBetween GetStringInBetween(std::string_view str, std::string_view start,
                                   std::string_view end) {
  size_t from = str.find(start);
  if (from == std::string_view::npos) return {};
  from += start.size();
  // Searching from behind the opening marker skips earlier closing ones: "]a[b]" gives "b".
  size_t to = str.find(end, from);
  if (to == std::string_view::npos) return {};
  return {true, std::string(str.substr(from, to - from))};
}

}  // namespace qel::product
