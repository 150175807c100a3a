/*
 * Accepts a header whose name is non-empty visible ASCII without a colon; an empty value passes.
 */
#include "http/header_rules.hpp"

namespace qel::http {

bool IsSafeHeader(std::string_view name, std::string_view value) {
  if (name.empty()) return false;
  for (unsigned char ch : name) {
    if (ch <= 0x20 || ch >= 0x7f || ch == ':') return false;
  }
  for (char ch : value) {
    if (ch == '\r' || ch == '\n' || ch == '\0') return false;
  }
  return true;
}

}  // namespace qel::http
