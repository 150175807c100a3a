/*
 * Writes a ProductDescription as a flat JSON object.
 */
#include "model/product_description.hpp"

#include <boost/json/object.hpp>

namespace qel::model {

// Empty texts are written as empty strings, so the object has the same 15 keys for every product.
// The keys drop the table's id_product style in favour of product_id.
boost::json::value ToJson(const ProductDescription& p) {
  boost::json::object o;
  o["product_id"] = p.ProductID;
  o["shop_id"] = p.ShopID;
  o["lang_id"] = p.LangID;
  o["description"] = p.Description;
  o["description_short"] = p.DescriptionShort;
  o["link_rewrite"] = p.LinkRewrite;
  o["meta_description"] = p.MetaDescription;
  o["meta_keywords"] = p.MetaKeywords;
  o["meta_title"] = p.MetaTitle;
  o["name"] = p.Name;
  o["available_now"] = p.AvailableNow;
  o["available_later"] = p.AvailableLater;
  o["delivery_in_stock"] = p.DeliveryInStock;
  o["delivery_out_stock"] = p.DeliveryOutStock;
  o["usage"] = p.Usage;
  return o;
}

}  // namespace qel::model
