/*
 * Runs the quality checks on a translated product and gathers their flags in one list. RunChecks
 * pairs source and target through the members in kTranslatedFields, and checkField appends to the
 * shared list in a fixed order of checks. Visible texts are computed once per field for the checks
 * that read words, while links, markup and length get the stored text.
 */
#include "quality/checks.hpp"

#include <algorithm>
#include <string>

#include "product/product_description_service.hpp"
#include "product/translation_prompt.hpp"
#include "product/visible_text.hpp"
#include "quality/completeness_check.hpp"
#include "quality/glossary_check.hpp"
#include "quality/length_check.hpp"
#include "quality/link_check.hpp"
#include "quality/markup_check.hpp"
#include "quality/number_check.hpp"

namespace qel::quality {
namespace {

bool isMarkupField(std::string_view field) {
  return std::find(product::kMustBeHTML.begin(), product::kMustBeHTML.end(), field) !=
         product::kMustBeHTML.end();
}

void checkField(std::string_view field, const std::string& source, const std::string& target,
                std::span<const product::GlossaryTerm> terms, Flags& out) {
  std::string sourceVisible = product::VisibleText(source);
  std::string targetVisible = product::VisibleText(target);
  // An empty target would go on to fail as truncated when its source is long, so the field stops
  // at this one flag.
  if (CheckEmpty(field, sourceVisible, targetVisible, out)) return;
  CheckNumbers(field, sourceVisible, targetVisible, out);
  CheckLinks(field, source, target, out);
  if (isMarkupField(field)) CheckMarkup(field, source, target, out);
  // Without terms, neither text needs to be prepared for word search.
  if (!terms.empty()) {
    CheckGlossary(field, product::SearchText(sourceVisible), product::SearchText(targetVisible),
                  terms, out);
  }
  CheckLength(field, target, out);
  CheckUntranslated(field, source, target, sourceVisible, out);
  CheckTruncated(field, source, target, sourceVisible, targetVisible, out);
}

}  // namespace

Flags RunChecks(const model::ProductDescription& source, const model::ProductDescription& target,
                std::span<const product::GlossaryTerm> terms) {
  Flags out;
  for (const product::TranslatedField& f : product::kTranslatedFields) {
    checkField(f.name, source.*f.member, target.*f.member, terms, out);
  }
  return out;
}

}  // namespace qel::quality
