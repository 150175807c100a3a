// Every check of a translation against its source, field by field over the eight translated
// texts: numbers, links, markup (markup fields), glossary, length, untranslated, empty,
// truncated. Pure: the caller reads the texts and the glossary.
#pragma once

#include <span>

#include "model/product_description.hpp"
#include "product/glossary_term.hpp"
#include "quality/flag.hpp"

namespace qel::quality {

// In the order of the fields, then of the checks. A field empty where its source has text
// gets only `empty`.
Flags RunChecks(const model::ProductDescription& source, const model::ProductDescription& target,
                std::span<const product::GlossaryTerm> terms);

}  // namespace qel::quality
