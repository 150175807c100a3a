/*
 * Looks a product's text up by field name in kTranslatedFields, whose entries pair a name with a
 * member pointer. Matching is exact.
 */
#include "product/writable_texts.hpp"

#include "product/translation_prompt.hpp"

namespace qel::product {

const std::string& TextOf(const model::ProductDescription& p, std::string_view field) {
  // Static, so the reference returned for an unknown name never dangles.
  static const std::string kEmpty;
  for (const TranslatedField& f : kTranslatedFields) {
    if (f.name == field) return p.*f.member;
  }
  return kEmpty;
}

std::string* MutableTextOf(model::ProductDescription& p, std::string_view field) {
  for (const TranslatedField& f : kTranslatedFields) {
    if (f.name == field) return &(p.*f.member);
  }
  return nullptr;
}

}  // namespace qel::product
