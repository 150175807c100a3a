// What a shop asks of every translation into a language besides the texts: the glossary terms
// of the language pair and the target language's style. Carried to the model as instructions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "model/product_description.hpp"
#include "product/glossary_term.hpp"

namespace qel::product {

inline constexpr std::string_view kFormalityFormal = "formal";
inline constexpr std::string_view kFormalityInformal = "informal";

struct TranslationGuide {
  std::vector<GlossaryTerm> terms;  // every term of the pair
  std::string formality;            // "formal", "informal" or "" (unset)
  std::string styleNote;
};

// The empty guide (a shared object, so that it can be a default argument of a coroutine).
const TranslationGuide& NoGuide();

// A prompt names at most this many terms; a product with more is an odd glossary, and the
// checks still see every term.
inline constexpr size_t kMaxPromptTerms = 200;

// The terms whose source term occurs as a word in the visible text of the eight translated
// texts of `p`, in the glossary's order.
std::vector<const GlossaryTerm*> TermsInTexts(const std::vector<GlossaryTerm>& terms,
                                              const model::ProductDescription& p);

}  // namespace qel::product
