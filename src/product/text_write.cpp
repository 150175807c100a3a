#include "product/text_write.hpp"

#include <vector>

#include "model/product_description_row.hpp"
#include "product/product_description_service.hpp"
#include "product/product_history.hpp"
#include "product/texts_tag.hpp"
#include "product/writable_texts.hpp"

namespace qel::product {
namespace {

constexpr std::string_view kKeyCondition = "id_product = ? AND id_shop = ? AND id_lang = ?";

struct Change {
  std::string_view field;
  const std::string* newText;
};

// A racing save on the same missing key meets the row and goes on (the key is not an error).
Result<bool> createIfMissing(db::Pool::Tx& tx, const ProductTextKey& key) {
  auto inserted = tx.exec(
      "INSERT INTO ps_product_lang (id_product, id_shop, id_lang, description, "
      "description_short, link_rewrite, meta_description, meta_keywords, meta_title, name, "
      "available_now, available_later, delivery_in_stock, delivery_out_stock, `usage`) "
      "VALUES (?, ?, ?, '', '', '', '', '', '', '', '', '', '', '', '') "
      "ON DUPLICATE KEY UPDATE id_product = id_product",
      {key.productID, key.shopID, key.langID});
  if (!inserted) return Fail(inserted.error());
  return inserted->affectedRows == 1;
}

Result<std::optional<model::ProductDescription>> lockRow(db::Pool::Tx& tx,
                                                         const ProductTextKey& key) {
  static const std::string sql = std::string("SELECT ") +
                                 std::string(model::kProductDescriptionColumns) +
                                 " FROM ps_product_lang WHERE " + std::string(kKeyCondition) +
                                 " FOR UPDATE";
  QEL_TRY(std::vector<db::Row> rows, tx.query(sql, {key.productID, key.shopID, key.langID}));
  if (rows.empty()) return std::optional<model::ProductDescription>();
  return std::optional(model::ProductDescriptionFromRow(rows.front()));
}

// In the fixed field order; only texts that differ from the stored ones.
std::vector<Change> changesOf(const model::ProductDescription& current,
                              const std::map<std::string, std::string>& updates) {
  std::vector<Change> changes;
  for (std::string_view field : kWritableFields) {
    auto it = updates.find(std::string(field));
    if (it != updates.end() && it->second != TextOf(current, field)) {
      changes.push_back({field, &it->second});
    }
  }
  return changes;
}

// The column list comes from the fixed list only; the texts are parameters.
Result<void> updateColumns(db::Pool::Tx& tx, const ProductTextKey& key,
                           const std::vector<Change>& changes) {
  std::string sql = "UPDATE ps_product_lang SET ";
  std::vector<db::Param> params;
  for (const Change& c : changes) {
    if (!params.empty()) sql += ", ";
    sql += '`';
    sql += c.field;
    sql += "` = ?";
    params.emplace_back(*c.newText);
  }
  sql += " WHERE ";
  sql += kKeyCondition;
  params.emplace_back(key.productID);
  params.emplace_back(key.shopID);
  params.emplace_back(key.langID);
  QEL_TRY_VOID(tx.exec(sql, params));
  return {};
}

Result<SaveOutcome> writeLocked(db::Pool::Tx& tx, const ProductTextKey& key,
                                std::uint64_t accountID,
                                const std::map<std::string, std::string>& updates,
                                const Precondition& precondition) {
  bool created = false;
  if (!precondition) {
    QEL_TRY(created, createIfMissing(tx, key));
  }
  QEL_TRY(std::optional<model::ProductDescription> current, lockRow(tx, key));
  SaveOutcome outcome;
  if (!current) {
    if (!precondition) return Fail(Error("the row disappeared during the save"));
    return outcome;  // If-Match never holds for a missing row
  }
  outcome.tag = ProductTextsTag(*current);
  if (precondition && !precondition(outcome.tag)) {
    outcome.current = std::move(current);
    return outcome;
  }

  std::vector<Change> changes = changesOf(*current, updates);
  if (!changes.empty()) QEL_TRY_VOID(updateColumns(tx, key, changes));
  model::ProductDescription next = *current;
  bool nameChanged = false;
  for (const Change& c : changes) {
    QEL_TRY_VOID(RecordTextChange(tx, key, c.field, TextOf(*current, c.field), *c.newText,
                                  accountID));
    *MutableTextOf(next, c.field) = *c.newText;
    nameChanged = nameChanged || c.field == "name";
  }
  outcome.nameWritten = created || nameChanged;

  outcome.saved = true;
  outcome.tag = ProductTextsTag(next);
  outcome.current = std::move(next);
  return outcome;
}

}  // namespace

Result<SaveOutcome> WriteProductTexts(db::Pool& db, const ProductTextKey& key,
                                      std::uint64_t accountID,
                                      const std::map<std::string, std::string>& updates,
                                      const Precondition& precondition) {
  SaveOutcome outcome;
  auto done = db.transaction([&](db::Pool::Tx& tx) -> Result<void> {
    QEL_TRY(outcome, writeLocked(tx, key, accountID, updates, precondition));
    return {};
  });
  if (!done) return Fail(wrap("database error", done.error()));
  return outcome;
}

}  // namespace qel::product
