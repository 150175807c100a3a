// The markup check of the product texts: a strict XML 1.0 tokenizer over the text as it stands.
#pragma once

#include <string_view>

namespace qel::product {

// True when the text is well-formed XML content with at least one element: every element closed
// with an end tag of exactly its name, attribute values quoted, only the five predefined entities
// and numeric character references. No single root is required; text, comments, CDATA sections,
// processing instructions and a document type declaration may stand around the elements.
bool isValidXHTML(std::string_view text);

}  // namespace qel::product
