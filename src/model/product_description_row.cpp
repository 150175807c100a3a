/*
 * Fills a ProductDescription from consecutive columns of a row, by position.
 */
#include "model/product_description_row.hpp"

namespace qel::model {

ProductDescription ProductDescriptionFromRow(const db::Row& row, size_t first) {
  // The three ids come first and the twelve texts follow, as in kProductDescriptionColumns; as the
  // texts share one type, a wrong order would go unnoticed by the compiler.
  size_t i = first;
  ProductDescription p;
  p.ProductID = row.u64(i++);
  p.ShopID = row.u64(i++);
  p.LangID = row.u64(i++);
  p.Description = row.str(i++);
  p.DescriptionShort = row.str(i++);
  p.LinkRewrite = row.str(i++);
  p.MetaDescription = row.str(i++);
  p.MetaKeywords = row.str(i++);
  p.MetaTitle = row.str(i++);
  p.Name = row.str(i++);
  p.AvailableNow = row.str(i++);
  p.AvailableLater = row.str(i++);
  p.DeliveryInStock = row.str(i++);
  p.DeliveryOutStock = row.str(i++);
  p.Usage = row.str(i++);
  return p;
}

}  // namespace qel::model
