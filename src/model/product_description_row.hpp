// Reading ps_product_lang rows into ProductDescription records through one fixed column list.
#pragma once

#include <string_view>

#include "db/pool.hpp"
#include "model/product_description.hpp"

namespace qel::model {

// `usage` is a reserved word and stays quoted.
inline constexpr std::string_view kProductDescriptionColumns =
    "id_product, id_shop, id_lang, description, description_short, link_rewrite, "
    "meta_description, meta_keywords, meta_title, name, available_now, available_later, "
    "delivery_in_stock, delivery_out_stock, `usage`";

ProductDescription ProductDescriptionFromRow(const db::Row& row, size_t first = 0);

}  // namespace qel::model
