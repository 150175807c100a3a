/*
 * Escapes and wraps text in one pass.
 */
#include "db/like_pattern.hpp"

namespace qel::db {

std::string ContainsPattern(std::string_view text) {
  std::string out = "%";
  for (char ch : text) {
    // The escape character itself is doubled: a!b% gives %a!!b!%%.
    if (ch == '%' || ch == '_' || ch == '!') out += '!';
    out += ch;
  }
  out += '%';
  return out;
}

}  // namespace qel::db
