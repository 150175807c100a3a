// Machine translation of a product row through the Responses API.
#include "core/client_errors.hpp"
#include "core/log.hpp"
#include "product/product_description_service.hpp"
#include "product/translation_prompt.hpp"

namespace qel::product {

Result<model::ProductDescription> ProductDescriptionService::TranslateProductDescription(
    std::uint64_t /*userID*/, std::uint64_t productID, std::uint64_t productShopID,
    std::uint64_t productFromLangID, std::uint64_t productToLangID) {
  QEL_TRY(model::ProductDescription source,
          readRow(productID, productShopID, productFromLangID));
  QEL_TRY(model::Language target, langs_.GetLanguageById(productToLangID));

  std::string prompt = BuildTranslationPrompt(target.IsoCode, source);
  auto response = client_.CreateResponse(kTranslationModel, prompt);
  if (!response) {
    log::Error("openai request failed", {{"error", response.error().text()}});
    return Fail(wrap(response.error().text(), ErrOpenAIResponseFail));
  }
  if (response->status != "completed") {
    log::Error("openai response not completed", {{"status", response->status}});
    return Fail(ErrOpenAIResponseFail);
  }
  return ApplyTranslation(OutputText(*response), std::move(source));
}

}  // namespace qel::product
