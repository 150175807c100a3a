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
  for (std::string_view name : kMustBeHTML) {
    auto it = updates.find(std::string(name));
    if (it != updates.end() && !(isValidXHTML(it->second) && isSafeMarkup(it->second))) {
      return Fail(ErrInvalidHTML);
    }
  }
  for (std::string_view name : kWritableFields) {
    auto it = updates.find(std::string(name));
    if (it == updates.end() || mustBeHTML(name)) continue;
    if (it->second.find_first_of("<>") != std::string::npos) {
      return Fail(Error(ErrFieldNotPlainText, {std::string(name)}));
    }
  }
  for (std::string_view name : kWritableFields) {
    auto it = updates.find(std::string(name));
    if (it != updates.end() && !FitsColumn(name, it->second)) {
      return Fail(Error(ErrFieldTooLong, {std::string(name)}));
    }
  }
  return {};
}

}  // namespace

std::unique_ptr<ProductDescriptionService> ProductDescriptionService::New(db::Pool& db,
                                                                          i18n::LangService& langs,
                                                                          const EnvLookup& env) {
  return std::make_unique<ProductDescriptionService>(db, langs,
                                                     OpenAIClient(OpenAISettingsFromEnv(env)));
}

ProductDescriptionService::ProductDescriptionService(db::Pool& db, i18n::LangService& langs,
                                                     OpenAIClient client)
    : db_(db), langs_(langs), client_(std::move(client)) {}

Result<model::ProductDescription> ProductDescriptionService::readRow(std::uint64_t productID,
                                                                     std::uint64_t shopID,
                                                                     std::uint64_t langID) {
  static const std::string sql =
      std::string("SELECT ") + std::string(model::kProductDescriptionColumns) +
      " FROM ps_product_lang WHERE " + std::string(kKeyCondition) + " LIMIT 1";
  auto row = db_.queryOne(sql, {productID, shopID, langID});
  if (!row) return Fail(wrap("database error", row.error()));
  return model::ProductDescriptionFromRow(*row);
}

Result<model::ProductDescription> ProductDescriptionService::GetProductDescription(
    std::uint64_t /*userID*/, std::uint64_t productID, std::uint64_t productShopID,
    std::uint64_t productLangID) {
  return readRow(productID, productShopID, productLangID);
}

// The key's row with empty texts. A save racing on the same missing key finds the row already
// there and goes on to its update instead of failing on the key.
Result<void> ProductDescriptionService::createIfMissing(std::uint64_t productID,
                                                        std::uint64_t shopID,
                                                        std::uint64_t langID) {
  static const std::string sql = std::string("SELECT id_product FROM ps_product_lang WHERE ") +
                                 std::string(kKeyCondition) + " LIMIT 1";
  auto found = db_.queryOne(sql, {productID, shopID, langID});
  if (found) return {};
  if (!found.error().is(db::ErrRecordNotFound)) return Fail(wrap("database error", found.error()));
  auto inserted = db_.exec(
      "INSERT INTO ps_product_lang (id_product, id_shop, id_lang, description, "
      "description_short, link_rewrite, meta_description, meta_keywords, meta_title, name, "
      "available_now, available_later, delivery_in_stock, delivery_out_stock, `usage`) "
      "VALUES (?, ?, ?, '', '', '', '', '', '', '', '', '', '', '', '') "
      "ON DUPLICATE KEY UPDATE id_product = id_product",
      {productID, shopID, langID});
  if (!inserted) return Fail(wrap("database error", inserted.error()));
  return {};
}

Result<void> ProductDescriptionService::SaveProductDescription(
    std::uint64_t /*userID*/, std::uint64_t productID, std::uint64_t productShopID,
    std::uint64_t productLangID, const std::map<std::string, std::string>& updates) {
  for (const auto& [name, value] : updates) {
    if (!isWritable(name)) return Fail(ErrBadField);
  }
  QEL_TRY_VOID(checkValues(updates));
  QEL_TRY_VOID(createIfMissing(productID, productShopID, productLangID));
  if (updates.empty()) return {};

  // The column list comes from the fixed list only; the texts are parameters.
  std::string sql = "UPDATE ps_product_lang SET ";
  std::vector<db::Param> params;
  for (std::string_view name : kWritableFields) {
    auto it = updates.find(std::string(name));
    if (it == updates.end()) continue;
    if (!params.empty()) sql += ", ";
    sql += '`';
    sql += name;
    sql += "` = ?";
    params.emplace_back(it->second);
  }
  sql += " WHERE ";
  sql += kKeyCondition;
  params.emplace_back(productID);
  params.emplace_back(productShopID);
  params.emplace_back(productLangID);
  auto updated = db_.exec(sql, params);
  if (!updated) return Fail(wrap("database error", updated.error()));
  return {};
}

}  // namespace qel::product
