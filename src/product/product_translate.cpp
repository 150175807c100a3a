// Machine translation of a product row through the Responses API.
#include "core/client_errors.hpp"
#include "core/log.hpp"
#include "product/product_description_service.hpp"
#include "product/row_translation.hpp"

namespace qel::product {

Task<Result<model::ProductDescription>> ProductDescriptionService::TranslateProductDescription(
    std::uint64_t userID, std::uint64_t productID, std::uint64_t productShopID,
    std::uint64_t productFromLangID, std::uint64_t productToLangID,
    const TranslationGuide& guide) {
  // Held to the end, reads included: the slot counts the account's translation in flight.
  std::optional<AccountSlots::Held> slot = translations_.TryTake(userID);
  if (!slot) co_return Fail(ErrTooManyTranslations);
  QEL_CO_TRY(model::ProductDescription source,
             co_await readRow(productID, productShopID, productFromLangID));
  QEL_CO_TRY(model::Language target, co_await langs_.GetLanguageByIdAsync(productToLangID));

  RowTranslation done =
      co_await TranslateRow(client_, outgoing_, target.IsoCode, std::move(source), guide);
  if (done.texts || done.texts.error().is(ErrServerBusy) ||
      done.texts.error().is(ErrOpenAIBadOutput)) {
    co_return std::move(done.texts);
  }
  log::Error("openai request failed", {{"error", done.reason}});
  co_return std::move(done.texts);
}

}  // namespace qel::product
