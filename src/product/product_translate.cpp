// Machine translation of a product row through the Responses API.
#include "core/client_errors.hpp"
#include "core/log.hpp"
#include "product/product_description_service.hpp"
#include "product/translation_prompt.hpp"

namespace qel::product {

Task<Result<model::ProductDescription>> ProductDescriptionService::TranslateProductDescription(
    std::uint64_t userID, std::uint64_t productID, std::uint64_t productShopID,
    std::uint64_t productFromLangID, std::uint64_t productToLangID) {
  // Held to the end, reads included: the slot counts the account's translation in flight.
  std::optional<AccountSlots::Held> slot = translations_.TryTake(userID);
  if (!slot) co_return Fail(ErrTooManyTranslations);
  QEL_CO_TRY(model::ProductDescription source,
             co_await readRow(productID, productShopID, productFromLangID));
  QEL_CO_TRY(model::Language target, co_await langs_.GetLanguageByIdAsync(productToLangID));

  // libcurl blocks its thread for the whole call (bounded by the client's time-outs), so the
  // call runs on a lane thread while the request waits without one.
  std::string prompt = BuildTranslationPrompt(target.IsoCode, source);
  auto response = co_await outgoing_.run(
      [this, &prompt] { return client_.CreateResponse(kTranslationModel, prompt); });
  if (!response) {
    if (response.error().is(ErrServerBusy)) co_return Fail(response.error());  // lane full
    log::Error("openai request failed", {{"error", response.error().text()}});
    co_return Fail(wrap(response.error().text(), ErrOpenAIResponseFail));
  }
  if (response->status != "completed") {
    log::Error("openai response not completed", {{"status", response->status}});
    co_return Fail(ErrOpenAIResponseFail);
  }
  co_return ApplyTranslation(OutputText(*response), std::move(source));
}

}  // namespace qel::product
