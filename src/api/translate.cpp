#include "api/translate.hpp"

#include "i18n/lookup.hpp"

namespace qel::api {

std::string T_(const http::Context& c, std::string_view key) {
  if (!c.locals.langID) return std::string(key);
  return i18n::T___(*c.locals.langID, key);
}

}  // namespace qel::api
