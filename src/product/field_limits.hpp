// The sizes of the shop's product-text columns, checked before a save so that a text the
// database would refuse is answered as the user's mistake, not as a server failure.
#pragma once

#include <cstddef>
#include <string_view>

namespace qel::product {

struct ColumnLimit {
  std::string_view field;
  std::size_t max;
  bool inBytes;  // `text` columns hold 65535 bytes; varchar columns count characters
};

// The limit of a writable field's column; nullptr for any other name.
const ColumnLimit* FindColumnLimit(std::string_view field);

// True when `text` fits the field's column, counted as the column counts it: code points of
// the utf8mb4 text for varchar columns, bytes for text columns. Unknown fields never fit.
bool FitsColumn(std::string_view field, std::string_view text);

// Code points of UTF-8 text (every byte that does not continue a sequence).
std::size_t CountCodePoints(std::string_view text);

}  // namespace qel::product
