/*
 * Builds the text sent to the model and reads its answer back, both driven by one table that ties
 * each row field to a pair of marker tags. The prompt wraps every text in its tags, and the answer
 * is expected to return each translation between the same ones.
 */
#include "product/translation_prompt.hpp"

#include "core/client_errors.hpp"
#include "product/string_between.hpp"

namespace qel::product {

using model::ProductDescription;

// Changing a tag here changes both directions at once. No opening tag occurs inside another, which
// matters because the answer is searched by plain substring.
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

std::string BuildTranslationPrompt(std::string_view isoCode, const ProductDescription& p) {
  constexpr std::string_view kRule =
      " without changing the html structure. You must only translate text visible on website.";
  std::string out;
  out.append("Translate to ").append(isoCode).append(kRule).append("\n\n\n");
  for (size_t i = 0; i < kTranslatedFields.size(); ++i) {
    const TranslatedField& f = kTranslatedFields[i];
    // Repeated before each text except the first, which directly follows the opening instruction.
    if (i > 0) out.append("Remember: translate to ").append(isoCode).append(kRule).append("\n");
    out.append(f.openTag).append(p.*f.member).append(f.closeTag);
    if (i + 1 < kTranslatedFields.size()) out.append("\n");
  }
  return out;
}

// Works on its own copy of the row, so a failure halfway exposes no mixture of languages. Fields
// outside the table keep the source row's values.
Result<ProductDescription> ApplyTranslation(std::string_view output, ProductDescription source) {
  for (const TranslatedField& f : kTranslatedFields) {
    // Each search starts at the beginning of the answer, so the order of the blocks and any words
    // around them do not matter. An empty block counts as found and gives an empty text.
    StringInBetween found = GetStringInBetween(output, f.openTag, f.closeTag);
    if (!found.success) return Fail(ErrOpenAIBadOutput);
    source.*f.member = std::move(found.result);
  }
  return source;
}

}  // namespace qel::product
