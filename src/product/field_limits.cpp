/*
 * Finds a column's limit by field name in a fixed table and tests a text against it, in bytes or
 * in code points as the column counts.
 */
#include "product/field_limits.hpp"

#include <algorithm>
#include <array>

namespace qel::product {
namespace {

// As in the shop's ps_product_lang.
constexpr std::array<ColumnLimit, 8> kColumnLimits = {{
    {"description", 65535, true},
    {"description_short", 65535, true},
    {"meta_description", 512, false},
    {"meta_title", 128, false},
    {"name", 128, false},
    {"available_now", 255, false},
    {"available_later", 255, false},
    {"usage", 65535, true},
}};

}  // namespace

const ColumnLimit* FindColumnLimit(std::string_view field) {
  auto it = std::find_if(kColumnLimits.begin(), kColumnLimits.end(),
                         [&](const ColumnLimit& l) { return l.field == field; });
  return it == kColumnLimits.end() ? nullptr : &*it;
}

bool FitsColumn(std::string_view field, std::string_view text) {
  const ColumnLimit* limit = FindColumnLimit(field);
  if (limit == nullptr) return false;
  if (text.size() <= limit->max) return true;  // never more characters than bytes
  // A "name" of 100 two-byte letters has 200 bytes, over 128, but fits here with 100 code points.
  return !limit->inBytes && CountCodePoints(text) <= limit->max;
}

std::size_t CountCodePoints(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    // Continuation bytes look like 10xxxxxx, so the two bytes C3 A9 count as one code point.
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

}  // namespace qel::product
