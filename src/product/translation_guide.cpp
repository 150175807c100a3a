/*
 * Narrows a glossary to the terms that occur in a product's visible texts, and supplies a shared
 * empty guide.
 */
#include "product/translation_guide.hpp"

#include "product/translation_prompt.hpp"
#include "product/visible_text.hpp"

namespace qel::product {

const TranslationGuide& NoGuide() {
  static const TranslationGuide none;
  return none;
}

std::vector<const GlossaryTerm*> TermsInTexts(const std::vector<GlossaryTerm>& terms,
                                              const model::ProductDescription& p) {
  std::vector<const GlossaryTerm*> out;
  if (terms.empty()) return out;
  std::string visible;
  for (const TranslatedField& f : kTranslatedFields) {
    visible += VisibleText(p.*f.member);
    // The line break keeps the last word of one field from joining the first of the next.
    visible += '\n';
  }
  SearchText text(visible);
  for (const GlossaryTerm& t : terms) {
    // The pointers refer into terms, which must outlive the result.
    if (text.HasWord(t.source, t.caseSensitive)) out.push_back(&t);
  }
  return out;
}

}  // namespace qel::product
