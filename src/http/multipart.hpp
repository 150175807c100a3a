// A small multipart/form-data reader: the whole body is in memory (it is bounded by the
// server's body limit), so parts are views into it.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace qel::http {

struct FormPart {
  std::string_view name;
  std::optional<std::string_view> filename;  // present for file parts
  std::string_view contentType;
  std::string_view data;
};

inline constexpr size_t kMaxFormParts = 1000;

// Splits `body` at `boundary` (1 to 70 characters). Parts need a Content-Disposition of
// form-data with a name; a body without a closing delimiter, a part without headers' end, or
// more than kMaxFormParts parts is an error. Names and filenames are owned by
// `storage` (a deque, so the views stay valid as it grows).
Result<std::vector<FormPart>> ParseMultipart(std::string_view body, std::string_view boundary,
                                             std::deque<std::string>& storage);

}  // namespace qel::http
