// What a glossary term may hold: a source and a target of at most 200 characters on one line
// (a kept term's target is its source), a kind of "translate" or "keep", a note of at most 500.
#pragma once

#include <cstddef>

#include "core/result.hpp"
#include "product/glossary_term.hpp"

namespace qel::catalogue {

inline constexpr size_t kMaxTermCharacters = 200;
inline constexpr size_t kMaxNoteCharacters = 500;
// Terms of one shop and language pair: every translation and every check reads them all.
inline constexpr size_t kMaxTermsPerPair = 2000;

// The term trimmed and completed, or ErrGlossaryTermInvalid.
Result<product::GlossaryTerm> CheckedTerm(product::GlossaryTerm term);

// No control characters (line breaks included): the text goes into the model's instructions.
bool IsOneLine(std::string_view text);

}  // namespace qel::catalogue
