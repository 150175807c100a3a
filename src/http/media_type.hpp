// Content-Type and Content-Disposition values: a token and its parameters.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qel::http {

struct MediaType {
  std::string type;  // lower case: "multipart/form-data", "form-data"
  std::vector<std::pair<std::string, std::string>> params;  // names lower case, values unquoted

  // The first parameter of that (lower-case) name, "" when absent.
  std::string_view param(std::string_view name) const;
};

// "multipart/form-data; boundary=\"x y\"" → {type, {{boundary, "x y"}}}. Nullopt when the
// value is empty or a parameter is malformed (no '=', unterminated quote).
std::optional<MediaType> ParseMediaType(std::string_view value);

}  // namespace qel::http
