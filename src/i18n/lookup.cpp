#include "i18n/lookup.hpp"

#include "i18n/translations_store.hpp"

namespace qel::i18n {

std::pair<std::string_view, std::string_view> SplitKey(std::string_view key) {
  size_t dot = key.find('.');
  if (dot == std::string_view::npos) return {kDefaultComponent, key};
  return {key.substr(0, dot), key.substr(dot + 1)};
}

std::string T___(std::uint64_t langId, std::string_view key) { return T___(langId, key, {}); }

std::string T___(std::uint64_t langId, std::string_view key, std::span<const FormatArg> params) {
  auto [component, lookupKey] = SplitKey(key);
  GetResult r = TransStore().Get(langId, kBackendScope, component, lookupKey);
  if (!r.ok()) return std::string(key);
  // Stored texts always pass the formatter; most have no verb and are returned as they are.
  if (params.empty() && r.text.find('%') == std::string::npos) return std::move(r.text);
  return Format(r.text, params);
}

}  // namespace qel::i18n
