/*
 * Saves new texts into one row of ps_product_lang within a single database transaction.
 * WriteProductTexts starts the transaction and hands it to writeLocked, which creates the row when
 * no precondition is given, locks and reads it, tests the precondition against its tag and writes
 * the fields that differ. The lock must come before the comparison, because the tag, the
 * differences and the old texts for the history are all taken from that one read.
 */
#include "product/text_write.hpp"

#include <vector>

#include "model/product_description_row.hpp"
#include "product/product_description_service.hpp"
#include "product/product_history.hpp"
#include "product/text_basis.hpp"
#include "product/texts_tag.hpp"
#include "product/writable_texts.hpp"

namespace qel::product {
namespace {

// The placeholders are bound as product, shop, language; lockRow and updateColumns both rely on
// this order.
constexpr std::string_view kKeyCondition = "id_product = ? AND id_shop = ? AND id_lang = ?";

// newText points at a value inside the caller's updates map, so a Change must not outlive that
// map.
struct Change {
  std::string_view field;
  const std::string* newText;
};

// A racing save on the same missing key meets the row and goes on (the key is not an error).
Task<Result<bool>> createIfMissing(db::Pool::AsyncTx& tx, const ProductTextKey& key) {
  QEL_CO_TRY(db::ExecResult inserted,
             co_await tx.exec(
                 "INSERT INTO ps_product_lang (id_product, id_shop, id_lang, description, "
                 "description_short, link_rewrite, meta_description, meta_keywords, meta_title, "
                 "name, available_now, available_later, delivery_in_stock, delivery_out_stock, "
                 "`usage`) VALUES (?, ?, ?, '', '', '', '', '', '', '', '', '', '', '', '') "
                 "ON DUPLICATE KEY UPDATE id_product = id_product",
                 db::Params(key.productID, key.shopID, key.langID)));
  // A fresh insert counts as one affected row, and setting id_product to itself counts as zero
  // under MySQL's default connection flags, so true means this save made the row.
  co_return inserted.affectedRows == 1;
}

Task<Result<std::optional<model::ProductDescription>>> lockRow(db::Pool::AsyncTx& tx,
                                                               const ProductTextKey& key) {
  // FOR UPDATE holds the row until the transaction ends, so no other save can change it between
  // the tag check and the update.
  static const std::string sql = std::string("SELECT ") +
                                 std::string(model::kProductDescriptionColumns) +
                                 " FROM ps_product_lang WHERE " + std::string(kKeyCondition) +
                                 " FOR UPDATE";
  QEL_CO_TRY(std::vector<db::Row> rows,
             co_await tx.query(sql, db::Params(key.productID, key.shopID, key.langID)));
  if (rows.empty()) co_return std::optional<model::ProductDescription>();
  co_return std::optional(model::ProductDescriptionFromRow(rows.front()));
}

// In the fixed field order; only texts that differ from the stored ones.
std::vector<Change> changesOf(const model::ProductDescription& current,
                              const std::map<std::string, std::string>& updates) {
  std::vector<Change> changes;
  for (std::string_view field : kWritableFields) {
    // The map is searched by field, so a name outside kWritableFields is ignored and a field
    // absent from updates keeps its stored text.
    auto it = updates.find(std::string(field));
    if (it != updates.end() && it->second != TextOf(current, field)) {
      changes.push_back({field, &it->second});
    }
  }
  return changes;
}

// The column list comes from the fixed list only; the texts are parameters.
Task<Result<void>> updateColumns(db::Pool::AsyncTx& tx, const ProductTextKey& key,
                                 const std::vector<Change>& changes) {
  // Needs at least one change, or the SET list would be empty and the statement invalid. Changes
  // to name and usage give "SET `name` = ?, `usage` = ?"; the backticks are required because usage
  // is a reserved word.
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
  // The key goes in last because the WHERE placeholders follow those of the SET list.
  params.emplace_back(key.productID);
  params.emplace_back(key.shopID);
  params.emplace_back(key.langID);
  QEL_CO_TRY_VOID(co_await tx.exec(sql, params));
  co_return Result<void>{};
}

Task<Result<SaveOutcome>> writeLocked(db::Pool::AsyncTx& tx, const ProductTextKey& key,
                                      std::uint64_t accountID,
                                      const std::map<std::string, std::string>& updates,
                                      const Precondition& precondition,
                                      const SaveOrigin& origin) {
  bool created = false;
  if (!precondition) {
    QEL_CO_TRY(created, co_await createIfMissing(tx, key));
  }
  QEL_CO_TRY(std::optional<model::ProductDescription> current, co_await lockRow(tx, key));
  SaveOutcome outcome;
  if (!current) {
    // The row was just inserted or found by createIfMissing, so its absence here is an error and
    // not an ordinary outcome.
    if (!precondition) co_return Fail(Error("the row disappeared during the save"));
    co_return outcome;  // If-Match never holds for a missing row
  }
  outcome.tag = ProductTextsTag(*current);
  if (precondition && !precondition(outcome.tag)) {
    outcome.current = std::move(current);
    co_return outcome;
  }

  std::vector<Change> changes = changesOf(*current, updates);
  if (!changes.empty()) QEL_CO_TRY_VOID(co_await updateColumns(tx, key, changes));
  // The changes go into a copy, so current still holds the old texts that the history records.
  model::ProductDescription next = *current;
  bool nameChanged = false;
  for (const Change& c : changes) {
    QEL_CO_TRY_VOID(co_await RecordTextChange(tx, key, c.field, TextOf(*current, c.field),
                                              *c.newText, accountID, origin));
    *MutableTextOf(next, c.field) = *c.newText;
    nameChanged = nameChanged || c.field == "name";
  }
  // A created row counts even when updates holds no name, since its name column went from absent
  // to empty.
  outcome.nameWritten = created || nameChanged;
  // Runs even when no text differed: a save that confirms the stored texts still renews their
  // basis.
  QEL_CO_TRY_VOID(co_await RecordTextBasis(tx, key, origin));

  outcome.saved = true;
  outcome.tag = ProductTextsTag(next);
  outcome.current = std::move(next);
  co_return outcome;
}

}  // namespace

Task<Result<SaveOutcome>> WriteProductTexts(db::Pool& db, ProductTextKey key,
                                            std::uint64_t accountID,
                                            const std::map<std::string, std::string>& updates,
                                            const Precondition& precondition,
                                            const SaveOrigin& origin) {
  SaveOutcome outcome;
  db::Pool::AsyncWork work = [&](db::Pool::AsyncTx& tx) -> Task<Result<void>> {
    // A precondition that fails is not a database error: the work succeeds and the caller must
    // look at saved.
    QEL_CO_TRY(outcome, co_await writeLocked(tx, key, accountID, updates, precondition, origin));
    co_return Result<void>{};
  };
  auto done = co_await db.transactionAsync(work);
  if (!done) co_return Fail(wrap("database error", done.error()));
  co_return outcome;
}

}  // namespace qel::product
