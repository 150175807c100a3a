/*
 * Reads one product's text row for a shop and language with a single query and maps it to the
 * model; a database failure becomes an error, while no row is a success holding nullopt.
 */
#include "catalogue/product_texts.hpp"

#include <string>

#include "model/product_description_row.hpp"

namespace qel::catalogue {

Task<Result<std::optional<model::ProductDescription>>> ReadProductTexts(db::Pool& db,
                                                                        std::uint64_t productID,
                                                                        std::uint64_t shopID,
                                                                        std::uint64_t langID) {
  // Built on the first call and then reused; the parameters below must keep the order of its three
  // placeholders.
  static const std::string sql =
      std::string("SELECT ") + std::string(model::kProductDescriptionColumns) +
      " FROM ps_product_lang WHERE id_product = ? AND id_shop = ? AND id_lang = ?";
  auto rows = co_await db.queryAsync(sql, db::Params(productID, shopID, langID));
  if (!rows) co_return Fail(wrap("database error", rows.error()));
  if (rows->empty()) co_return std::optional<model::ProductDescription>();
  co_return std::optional(model::ProductDescriptionFromRow(rows->front()));
}

}  // namespace qel::catalogue
