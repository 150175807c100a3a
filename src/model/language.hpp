// Language: one row of qel_language, and its JSON view sent to clients.
#pragma once

#include <boost/json/value.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "core/time.hpp"

namespace qel::model {

struct Language {
  std::uint64_t ID = 0;
  Time CreatedAt{};
  std::optional<Time> UpdatedAt;
  std::optional<Time> DeletedAt;
  std::string Name;
  std::string IsoCode;
  std::string LangCode;
  std::string DateFormat;
  std::string DateFormatShort;
  bool Rtl = false;
  bool IsDefault = false;
  bool Active = false;
  std::string Flag;

  static constexpr std::string_view TableName() { return "qel_language"; }
};

// The view: id, created_at, updated_at (when set), deleted_at (when set), name, iso_code,
// lang_code, date_format, date_format_short, rtl, is_default, active, flag; times RFC 3339.
// Built in `storage` (an answer's own arena, say) when one is given.
boost::json::value ToJson(const Language& l, boost::json::storage_ptr storage = {});

}  // namespace qel::model
