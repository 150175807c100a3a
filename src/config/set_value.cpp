/*
 * Turns environment text into typed configuration fields, with one setValue overload per field
 * type. The number, duration and boolean overloads parse into a temporary first, so a rejected
 * text leaves the field as it was and comes back as an Error naming the key. The string and list
 * overloads accept any text.
 */
#include <fmt/format.h>

#include "config/env_fields.hpp"
#include "config/go_parse.hpp"
#include "core/text.hpp"

namespace qel::config {
namespace {

Error envError(std::string_view key, const Error& cause) {
  return wrap(fmt::format("env {}", key), cause);
}

}  // namespace

Error UnsupportedType(std::string_view kind, std::string_view key) {
  return Error(fmt::format("unsupported type {} for env {}", kind, key));
}

Error UnsupportedSliceType(std::string_view elementKind, std::string_view key) {
  return Error(fmt::format("unsupported slice type {} for env {}", elementKind, key));
}

Result<void> setValue(std::string& field, std::string_view text, std::string_view) {
  field.assign(text);
  return {};
}

Result<void> setValue(std::int64_t& field, std::string_view text, std::string_view key) {
  Result<std::int64_t> v = ParseInt(text);
  if (!v) return Fail(envError(key, v.error()));
  field = *v;
  return {};
}

Result<void> setValue(Duration& field, std::string_view text, std::string_view key) {
  Result<Duration> v = ParseDuration(text);
  if (!v) return Fail(envError(key, v.error()));
  field = *v;
  return {};
}

Result<void> setValue(bool& field, std::string_view text, std::string_view key) {
  Result<bool> v = ParseBool(text);
  if (!v) return Fail(envError(key, v.error()));
  field = *v;
  return {};
}

Result<void> setValue(std::vector<std::string>& field, std::string_view text, std::string_view) {
  std::vector<std::string> items;
  size_t start = 0;
  // `<=` gives an empty text one pass, which ends in an empty list. For "a, ,b" the starts are 0,
  // 2 and 4: the blank item is dropped, and start then becomes 6, past the size of 5.
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    std::string_view item = TrimSpace(text.substr(start, comma - start));
    if (!item.empty()) items.emplace_back(item);
    start = comma + 1;
  }
  field = std::move(items);
  return {};
}

// Only the first comma splits: "K,a,b" gives "K" and "a,b". "K," gives an empty second part, which
// is not the same as nullopt.
EnvTag parseEnvTag(std::string_view annotation) {
  size_t comma = annotation.find(',');
  if (comma == std::string_view::npos) return EnvTag{annotation, std::nullopt};
  return EnvTag{annotation.substr(0, comma), annotation.substr(comma + 1)};
}

}  // namespace qel::config
