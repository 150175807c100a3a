/*
 * Trims a term, fills in the target of a kept one and refuses what breaks the limits.
 */
#include "catalogue/glossary_rules.hpp"

#include <algorithm>

#include "core/client_errors.hpp"
#include "core/text.hpp"
#include "product/field_limits.hpp"

namespace qel::catalogue {

bool IsOneLine(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](char ch) {
    // Where char is signed, UTF-8 bytes from 0x80 up would be negative and count as below 0x20.
    auto b = static_cast<unsigned char>(ch);
    return b < 0x20 || b == 0x7F;
  });
}

Result<product::GlossaryTerm> CheckedTerm(product::GlossaryTerm term) {
  // Trimming comes first, so a text of blanks counts as empty and blanks at the ends do not use up
  // the limits.
  term.source = std::string(TrimSpace(term.source));
  term.target = std::string(TrimSpace(term.target));
  term.note = std::string(TrimSpace(term.note));
  if (term.kind != product::kTermTranslate && term.kind != product::kTermKeep) {
    return Fail(ErrGlossaryTermInvalid);
  }
  if (term.kind == product::kTermKeep && term.target.empty()) term.target = term.source;
  for (const std::string* text : {&term.source, &term.target}) {
    if (text->empty() || product::CountCodePoints(*text) > kMaxTermCharacters ||
        !IsOneLine(*text)) {
      return Fail(ErrGlossaryTermInvalid);
    }
  }
  if (product::CountCodePoints(term.note) > kMaxNoteCharacters || !IsOneLine(term.note)) {
    return Fail(ErrGlossaryTermInvalid);
  }
  return term;
}

}  // namespace qel::catalogue
