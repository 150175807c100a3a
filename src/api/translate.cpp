#include "api/translate.hpp"

#include "i18n/lookup.hpp"

namespace qel::api {

std::string T_(const http::Context& c, std::string_view key) { return T_(c, key, {}); }

std::string T_(const http::Context& c, std::string_view key,
               std::span<const i18n::FormatArg> params) {
  if (!c.locals.langID) return std::string(key);
  return i18n::T___(*c.locals.langID, key, params);
}

}  // namespace qel::api
