/*
 * Translates keys for the current request; the two-argument form delegates with no parameters.
 */
#include "api/translate.hpp"

#include "api/request_locals.hpp"
#include "i18n/lookup.hpp"

namespace qel::api {

std::string T_(const http::Context& c, std::string_view key) { return T_(c, key, {}); }

std::string T_(const http::Context& c, std::string_view key,
               std::span<const i18n::FormatArg> params) {
  // The params are ignored in this case.
  if (!Locals(c).langID) return std::string(key);
  return i18n::T___(*Locals(c).langID, key, params);
}

}  // namespace qel::api
