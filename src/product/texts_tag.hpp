// The entity tag of a product row: a strong tag over its eight writable texts, so a client can
// tell whether the texts it read are still the stored ones.
#pragma once

#include <string>

#include "model/product_description.hpp"

namespace qel::product {

// "\"<32 hex digits>\"": SHA-256 over the eight writable fields in their fixed order, each framed
// as its name, its byte length and its bytes, cut to 128 bits. Texts that read alike (a NULL
// column and an empty text) give the same tag; the read-only columns never change it.
std::string ProductTextsTag(const model::ProductDescription& p);

}  // namespace qel::product
