// The translation prompt: the eight translatable texts of a product row, each between its own
// marker tags, and the way the translations are cut back out of the model's answer.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "model/product_description.hpp"
#include "product/translation_guide.hpp"

namespace qel::product {

struct TranslatedField {
  std::string_view name;
  std::string model::ProductDescription::*member;
  std::string_view openTag;
  std::string_view closeTag;
};

// In the order the texts are sent and cut out.
extern const std::array<TranslatedField, 8> kTranslatedFields;

// The prompt for the target language's ISO code, built by plain concatenation. The guide's
// terms that occur in the texts and its style come after the first line as instructions; with
// neither, the prompt is the plain one.
std::string BuildTranslationPrompt(std::string_view isoCode, const model::ProductDescription& p,
                                   const TranslationGuide& guide = {});

// `source` with the eight texts replaced by the blocks found in `output`; ErrOpenAIBadOutput
// when any block is missing (no partial result).
Result<model::ProductDescription> ApplyTranslation(std::string_view output,
                                                   model::ProductDescription source);

}  // namespace qel::product
