// The writable texts of a product row reached by their field name (the eight names of
// kWritableFields, which are also the translated fields).
#pragma once

#include <string>
#include <string_view>

#include "model/product_description.hpp"

namespace qel::product {

// The text of a writable field; an empty text for any other name.
const std::string& TextOf(const model::ProductDescription& p, std::string_view field);
// The member behind a writable field, nullptr for any other name.
std::string* MutableTextOf(model::ProductDescription& p, std::string_view field);

}  // namespace qel::product
