// Reading and saving of product texts.
#include <algorithm>
#include <string>
#include <vector>

#include "core/client_errors.hpp"
#include "model/product_description_row.hpp"
#include "product/field_limits.hpp"
#include "product/product_description_service.hpp"
#include "product/safe_markup.hpp"
#include "product/xhtml.hpp"

namespace qel::product {
namespace {

// Values are bound in the order product, shop, language.
constexpr std::string_view kKeyCondition = "id_product = ? AND id_shop = ? AND id_lang = ?";

bool isWritable(std::string_view name) {
  return std::find(kWritableFields.begin(), kWritableFields.end(), name) != kWritableFields.end();
}

bool mustBeHTML(std::string_view name) {
  return std::find(kMustBeHTML.begin(), kMustBeHTML.end(), name) != kMustBeHTML.end();
}

// The checks of the values, in the fixed field order: markup (well-formed and safe to render),
// then plain text without '<' or '>' (as the shop's own validation refuses), then column sizes.
Result<void> checkValues(const std::map<std::string, std::string>& updates) {
  // Only fields present in the update are checked, so a partial save is not held to the fields it
  // leaves alone. The safety check runs only on text that is already well-formed.
  for (std::string_view name : kMustBeHTML) {
    auto it = updates.find(std::string(name));
    if (it != updates.end() && !(isValidXHTML(it->second) && isSafeMarkup(it->second))) {
      return Fail(ErrInvalidHTML);
    }
  }
  for (std::string_view name : kWritableFields) {
    auto it = updates.find(std::string(name));
    // Fields that must be HTML may contain '<' and '>', and their markup was checked in the loop
    // above.
    if (it == updates.end() || mustBeHTML(name)) continue;
    if (it->second.find_first_of("<>") != std::string::npos) {
      return Fail(Error(ErrFieldNotPlainText, {std::string(name)}));
    }
  }
  // HTML fields are not skipped here, so the size limit holds for them too. Coming last, it gives
  // way to the other errors: a plain field that is too long and contains '<' is reported as not
  // plain text.
  for (std::string_view name : kWritableFields) {
    auto it = updates.find(std::string(name));
    if (it != updates.end() && !FitsColumn(name, it->second)) {
      return Fail(Error(ErrFieldTooLong, {std::string(name)}));
    }
  }
  return {};
}

}  // namespace

// Reads the OpenAI settings through env and hands the constructor a finished client, so the
// constructor itself needs no environment.
std::unique_ptr<ProductDescriptionService> ProductDescriptionService::New(
    db::Pool& db, i18n::LangService& langs, Lane& outgoing, size_t translationsPerAccount,
    const EnvLookup& env) {
  return std::make_unique<ProductDescriptionService>(
      db, langs, OpenAIClient(OpenAISettingsFromEnv(env)), outgoing, translationsPerAccount);
}

ProductDescriptionService::ProductDescriptionService(db::Pool& db, i18n::LangService& langs,
                                                     OpenAIClient client, Lane& outgoing,
                                                     size_t translationsPerAccount)
    : db_(db),
      langs_(langs),
      client_(std::move(client)),
      outgoing_(outgoing),
      translations_(translationsPerAccount) {}

Task<Result<model::ProductDescription>> ProductDescriptionService::readRow(std::uint64_t productID,
                                                                           std::uint64_t shopID,
                                                                           std::uint64_t langID) {
  // The column list and ProductDescriptionFromRow have to agree, so a change to one needs the
  // other checked. The text is built once, on the first call.
  static const std::string sql =
      std::string("SELECT ") + std::string(model::kProductDescriptionColumns) +
      " FROM ps_product_lang WHERE " + std::string(kKeyCondition) + " LIMIT 1";
  auto row = co_await db_.queryOneAsync(sql, db::Params(productID, shopID, langID));
  if (!row) co_return Fail(wrap("database error", row.error()));
  co_return model::ProductDescriptionFromRow(*row);
}

Task<Result<model::ProductDescription>> ProductDescriptionService::GetProductDescription(
    std::uint64_t /*userID*/, std::uint64_t productID, std::uint64_t productShopID,
    std::uint64_t productLangID) {
  co_return co_await readRow(productID, productShopID, productLangID);
}

// Checks the field names, then the values, then writes, and last updates the search index. Both
// checks come before the write, so a refused field or value leaves the whole update unsaved.
Task<Result<SaveOutcome>> ProductDescriptionService::SaveProductDescription(
    std::uint64_t userID, std::uint64_t productID, std::uint64_t productShopID,
    std::uint64_t productLangID, std::map<std::string, std::string> updates,
    Precondition precondition, const SaveOrigin* origin) {
  // Stands in when the caller gives no origin. It lives in the coroutine frame, so the reference
  // below stays valid while the write is awaited.
  const SaveOrigin kNoOrigin;
  const SaveOrigin& from = origin != nullptr ? *origin : kNoOrigin;
  // One unknown name refuses the whole save. This has to happen here because checkValues looks up
  // only the names it knows and would pass over any other.
  for (const auto& [name, value] : updates) {
    if (!isWritable(name)) co_return Fail(ErrBadField);
  }
  QEL_CO_TRY_VOID(checkValues(updates));
  ProductTextKey key{productID, productShopID, productLangID};
  QEL_CO_TRY(SaveOutcome outcome,
             co_await WriteProductTexts(db_, key, userID, updates, precondition, from));
  // Runs only after the write has succeeded and only when it wrote the name, so search can find
  // the new name without waiting for the next periodic load.
  if (outcome.nameWritten) {
    co_await indexName(productID, productShopID, productLangID, outcome.current->Name);
  }
  co_return outcome;
}

}  // namespace qel::product
