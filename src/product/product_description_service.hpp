// ProductDescriptionService: reads and saves the shop's product texts (ps_product_lang) with the
// field and markup checks, and has them machine-translated through the OpenAI Responses API.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/lane.hpp"
#include "core/result.hpp"
#include "core/task.hpp"
#include "db/pool.hpp"
#include "i18n/lang_service.hpp"
#include "model/product_description.hpp"
#include "product/account_slots.hpp"
#include "product/openai_client.hpp"
#include "product/name_index.hpp"
#include "product/product_history.hpp"
#include "product/product_search.hpp"
#include "product/text_write.hpp"
#include "product/translation_guide.hpp"

namespace qel::product {

// The fields a save may name; they are also the column names.
inline constexpr std::array<std::string_view, 8> kWritableFields = {
    "description", "description_short", "meta_description", "meta_title",
    "name",        "available_now",     "available_later",  "usage"};
// The writable fields whose values must be well-formed markup.
inline constexpr std::array<std::string_view, 3> kMustBeHTML = {"description",
                                                                "description_short", "usage"};

inline constexpr std::string_view kTranslationModel = "gpt-4.1-mini";

class ProductDescriptionService {
 public:
  // The service over the pool and the language service, with an OpenAI client configured from
  // `env` (the process environment in production). Model calls run on `outgoing`, and one
  // account has at most `translationsPerAccount` translations running at once.
  static std::unique_ptr<ProductDescriptionService> New(db::Pool& db, i18n::LangService& langs,
                                                        Lane& outgoing,
                                                        size_t translationsPerAccount,
                                                        const EnvLookup& env = ProcessEnv());
  ProductDescriptionService(db::Pool& db, i18n::LangService& langs, OpenAIClient client,
                            Lane& outgoing, size_t translationsPerAccount);

  // Every operation is awaited on the request's executor; only the model call leaves it (for
  // the outgoing lane).

  // The row of that product, shop and language; "database error: ..." when missing or failing.
  Task<Result<model::ProductDescription>> GetProductDescription(std::uint64_t userID,
                                                                std::uint64_t productID,
                                                                std::uint64_t productShopID,
                                                                std::uint64_t productLangID);
  // Checks every name (ErrBadField), then the markup fields (ErrInvalidHTML: well-formed and
  // safe to render), the plain-text fields (ErrFieldNotPlainText) and the column sizes
  // (ErrFieldTooLong), creates the row when missing and updates the named columns, recording
  // each changed one in the history under userID. With a precondition (If-Match) the row is not
  // created, and nothing is written when the condition does not hold on the locked row
  // (outcome.saved false). `origin`, when given, names the draft an approval saves (history and
  // basis); it must live until the save ends (a pointer: g++ 12 destroys a defaulted aggregate
  // parameter of a coroutine twice).
  Task<Result<SaveOutcome>> SaveProductDescription(std::uint64_t userID, std::uint64_t productID,
                                                   std::uint64_t productShopID,
                                                   std::uint64_t productLangID,
                                                   std::map<std::string, std::string> updates,
                                                   Precondition precondition = {},
                                                   const SaveOrigin* origin = nullptr);
  // The source row with its eight translatable texts translated into the language
  // productToLangID; nothing is stored. ErrTooManyTranslations when the account already has its
  // limit running; ErrServerBusy when the outgoing lane is full. `guide` (the pair's glossary
  // and the target's style) must live until the call ends.
  Task<Result<model::ProductDescription>> TranslateProductDescription(
      std::uint64_t userID, std::uint64_t productID, std::uint64_t productShopID,
      std::uint64_t productFromLangID, std::uint64_t productToLangID,
      const TranslationGuide& guide = NoGuide());

  // Products of a shop by id or name, with the name in the query's language.
  Task<Result<SearchResult>> SearchProductDescriptions(std::uint64_t userID, SearchQuery query);
  // The row's history, newest first: entries below the cursor `before`, at most `limit`.
  Task<Result<HistoryPage>> GetProductHistory(std::uint64_t userID, std::uint64_t productID,
                                              std::uint64_t productShopID,
                                              std::uint64_t productLangID,
                                              std::optional<std::uint64_t> before,
                                              std::uint64_t limit);
  // Saves the old text of one history entry of this row back, as any save (checked, recorded,
  // under the precondition); ErrHistoryEntryNotFound for an entry of another row or none.
  Task<Result<SaveOutcome>> RestoreProductDescription(std::uint64_t userID, std::uint64_t productID,
                                                      std::uint64_t productShopID,
                                                      std::uint64_t productLangID,
                                                      std::uint64_t historyID,
                                                      Precondition precondition = {});

  // The names searched in; loaded by the background work, kept current by every save.
  NameIndex& SearchIndex() { return names_; }
  // The running translations per account.
  const AccountSlots& Translations() const { return translations_; }

 private:
  Task<Result<model::ProductDescription>> readRow(std::uint64_t productID, std::uint64_t shopID,
                                                  std::uint64_t langID);

  // A name the save committed goes into the index at once; a failure only delays it to the
  // next load.
  Task<void> indexName(std::uint64_t productID, std::uint64_t shopID, std::uint64_t langID,
                       std::string name);

  db::Pool& db_;
  i18n::LangService& langs_;
  OpenAIClient client_;
  Lane& outgoing_;
  AccountSlots translations_;
  NameIndex names_;
};

}  // namespace qel::product
