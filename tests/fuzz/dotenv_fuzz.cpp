// The .env reader on arbitrary bytes: never crashes, and whatever it reads survives being
// written back in double quotes and read again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "config/dotenv.hpp"

namespace {

std::string doubleQuoted(std::string_view v) {
  std::string out = "\"";
  for (char c : v) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '$': out += "\\$"; break;
      default: out += c;
    }
  }
  return out + "\"";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto entries = qel::config::ParseDotenv(text);
  if (!entries) return 0;
  std::string again;
  for (const auto& [key, value] : *entries) {
    if (key.empty()) __builtin_trap();
    again += "export " + key + "=" + doubleQuoted(value) + "\n";
  }
  auto reread = qel::config::ParseDotenv(again);
  if (!reread || *reread != *entries) __builtin_trap();
  return 0;
}
