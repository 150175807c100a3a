#include "http/header_rules.hpp"

#include <cstring>

namespace qel::http {

bool IsSafeHeader(std::string_view name, std::string_view value) {
  if (name.empty()) return false;
  for (unsigned char ch : name) {
    if (ch <= 0x20 || ch >= 0x7f || ch == ':') return false;
  }
  // Every header is checked on every answer: memchr scans a long value many bytes at a time.
  if (value.empty()) return true;
  for (int ch : {'\r', '\n', '\0'}) {
    if (std::memchr(value.data(), ch, value.size()) != nullptr) return false;
  }
  return true;
}

}  // namespace qel::http
