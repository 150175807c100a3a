// Reading qel_language rows into Language records through one fixed column list.
#pragma once

#include <string_view>

#include "db/pool.hpp"
#include "model/language.hpp"

namespace qel::model {

inline constexpr std::string_view kLanguageColumns =
    "id, created_at, updated_at, deleted_at, name, iso_code, lang_code, date_format, "
    "date_format_short, rtl, is_default, active, flag";
inline constexpr size_t kLanguageColumnCount = 13;

// Reads the kLanguageColumns starting at column `first` of the row.
Language LanguageFromRow(const db::Row& row, size_t first = 0);

}  // namespace qel::model
