// Cookie headers from clients, and Set-Cookie values built from what was parsed.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "http/cookie.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view header(reinterpret_cast<const char*>(data), size);
  for (const auto& [name, value] : qel::http::ParseCookieHeader(header)) {
    if (name.empty()) __builtin_trap();
    qel::http::Cookie c;
    c.name = name;
    c.value = value;
    c.path = value;
    auto line = qel::http::FormatSetCookie(c);
    // Whatever is accepted can never split the header.
    if (line && line->find_first_of("\r\n") != std::string::npos) __builtin_trap();
  }
  return 0;
}
