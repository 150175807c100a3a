// `glossary`: wherever a term's source occurs (as a whole word) in a field's source, the
// translation must hold the term's target ("translate", at the start of a word, so inflected
// and compound forms count) or the source term verbatim ("keep", anywhere, so a brand inside
// a compound word counts).
#pragma once

#include <span>
#include <string_view>

#include "product/glossary_term.hpp"
#include "quality/flag.hpp"

namespace qel::quality {

void CheckGlossary(std::string_view field, const product::SearchText& sourceVisible,
                   const product::SearchText& targetVisible,
                   std::span<const product::GlossaryTerm> terms, Flags& out);

}  // namespace qel::quality
