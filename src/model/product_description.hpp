// ProductDescription: one row of the shop's ps_product_lang (product texts per shop and language).
#pragma once

#include <boost/json/value.hpp>

#include <cstdint>
#include <string>

namespace qel::model {

inline constexpr std::string_view kProductLangTable = "ps_product_lang";

struct ProductDescription {
  std::uint64_t ProductID = 0;  // id_product → "product_id"
  std::uint64_t ShopID = 0;     // id_shop → "shop_id"
  std::uint64_t LangID = 0;     // id_lang → "lang_id"
  std::string Description;
  std::string DescriptionShort;
  std::string LinkRewrite;
  std::string MetaDescription;
  std::string MetaKeywords;
  std::string MetaTitle;
  std::string Name;
  std::string AvailableNow;
  std::string AvailableLater;
  std::string DeliveryInStock;
  std::string DeliveryOutStock;
  std::string Usage;
};

// Every member always written, in declaration order, under the JSON keys above.
boost::json::value ToJson(const ProductDescription& p);

}  // namespace qel::model
