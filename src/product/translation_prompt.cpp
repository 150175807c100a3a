/*
 * Turns the eight translated texts of a product into one prompt and cuts the translations back out
 * of the model's answer. BuildTranslationPrompt and ApplyTranslation walk the same table,
 * kTranslatedFields, so the tags sent are the ones later searched for. The glossary and style
 * lines from guideInstructions go between the opening instruction and the first text.
 */
#include "product/translation_prompt.hpp"

#include "core/client_errors.hpp"
#include "product/string_between.hpp"

namespace qel::product {

using model::ProductDescription;

// Each row ties a field name to its member and its tag pair. The glossary search and the quality
// checks walk this table too, so a changed row or order reaches them as well.
const std::array<TranslatedField, 8> kTranslatedFields = {{
    {"description", &ProductDescription::Description, "<translation_of_product_description>",
     "</translation_of_product_description>"},
    {"description_short", &ProductDescription::DescriptionShort,
     "<translation_of_product_short_description>", "</translation_of_product_short_description>"},
    {"meta_description", &ProductDescription::MetaDescription,
     "<translation_of_product_meta_description>", "</translation_of_product_meta_description>"},
    {"meta_title", &ProductDescription::MetaTitle, "<translation_of_product_meta_title>",
     "</translation_of_product_meta_title>"},
    {"name", &ProductDescription::Name, "<translation_of_product_name>",
     "</translation_of_product_name>"},
    {"available_now", &ProductDescription::AvailableNow,
     "<translation_of_display_text_available_now>", "</translation_of_display_text_available_now>"},
    {"available_later", &ProductDescription::AvailableLater,
     "<translation_of_display_text_available_later>",
     "</translation_of_display_text_available_later>"},
    {"usage", &ProductDescription::Usage, "<translation_of_product_usage>",
     "</translation_of_product_usage>"},
}};

namespace {

// A line break in a stored term or note would let it pose as an instruction of its own.
std::string oneLine(std::string_view text) {
  std::string out(text);
  for (char& ch : out) {
    // Replaced one for one, so "a\r\nb" becomes "a", two spaces, "b".
    if (ch == '\n' || ch == '\r') ch = ' ';
  }
  return out;
}

// "\n\nGlossary ...\nStyle ..." or "" when the guide asks nothing of these texts.
std::string guideInstructions(const ProductDescription& p, const TranslationGuide& guide) {
  std::vector<const GlossaryTerm*> terms = TermsInTexts(guide.terms, p);
  // The cut keeps glossary order: of 250 matching terms the first 200 are named.
  if (terms.size() > kMaxPromptTerms) terms.resize(kMaxPromptTerms);
  std::string out;
  if (!terms.empty()) {
    out.append("\n\nGlossary: wherever a source term below occurs, follow its rule.");
    for (const GlossaryTerm* t : terms) {
      // Any kind other than kTermKeep is written as a translation and uses the term's target.
      if (t->kind == kTermKeep) {
        out.append("\n- keep \"").append(oneLine(t->source)).append("\" exactly as written");
      } else {
        out.append("\n- translate \"")
            .append(oneLine(t->source))
            .append("\" as \"")
            .append(oneLine(t->target))
            .append("\"");
      }
      if (!t->note.empty()) out.append(" (").append(oneLine(t->note)).append(")");
    }
  }
  // An unset or unknown formality adds no sentence, and without a style note the Style heading is
  // left out too.
  bool hasFormality = guide.formality == kFormalityFormal || guide.formality == kFormalityInformal;
  if (hasFormality || !guide.styleNote.empty()) {
    out.append("\n\nStyle:");
    if (hasFormality) {
      out.append(" use the ").append(guide.formality).append(" form of address.");
    }
    if (!guide.styleNote.empty()) out.append(" ").append(oneLine(guide.styleNote));
  }
  return out;
}

}  // namespace

std::string BuildTranslationPrompt(std::string_view isoCode, const ProductDescription& p,
                                   const TranslationGuide& guide) {
  constexpr std::string_view kRule =
      " without changing the html structure. You must only translate text visible on website.";
  std::string out;
  out.append("Translate to ").append(isoCode).append(kRule);
  // With nothing to add, guideInstructions returns an empty string and only the three line breaks
  // follow the rule.
  out.append(guideInstructions(p, guide)).append("\n\n\n");
  for (size_t i = 0; i < kTranslatedFields.size(); ++i) {
    const TranslatedField& f = kTranslatedFields[i];
    // The first text stands right under the full rule, so eight texts carry seven reminders.
    if (i > 0) out.append("Remember: translate to ").append(isoCode).append(kRule).append("\n");
    out.append(f.openTag).append(p.*f.member).append(f.closeTag);
    if (i + 1 < kTranslatedFields.size()) out.append("\n");
  }
  return out;
}

// The source is taken by value and overwritten in place, so members outside the table keep the
// source's values, and a failure halfway leaves the caller's row untouched.
Result<ProductDescription> ApplyTranslation(std::string_view output, ProductDescription source) {
  for (const TranslatedField& f : kTranslatedFields) {
    StringInBetween found = GetStringInBetween(output, f.openTag, f.closeTag);
    if (!found.success) return Fail(ErrOpenAIBadOutput);
    source.*f.member = std::move(found.result);
  }
  return source;
}

}  // namespace qel::product
