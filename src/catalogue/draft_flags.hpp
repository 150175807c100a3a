// The flags of a draft as they are stored with it: the checks' flags as JSON, and the names of
// their checks (comma-separated, for the list's filter).
#pragma once

#include <string>

#include "model/product_description.hpp"
#include "product/glossary_term.hpp"
#include "quality/flag.hpp"

namespace qel::catalogue {

struct StoredFlags {
  std::string json;    // [Flag, ...]
  std::string checks;  // "numbers,glossary", each check once; "" when none
  bool flagged = false;
};

StoredFlags StoreFlags(const quality::Flags& flags);

// The checks of a proposal against its source, as a draft stores them.
StoredFlags DraftFlags(const model::ProductDescription& source,
                       const model::ProductDescription& proposal,
                       const std::vector<product::GlossaryTerm>& terms);

}  // namespace qel::catalogue
