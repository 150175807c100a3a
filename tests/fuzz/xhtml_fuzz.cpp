// The markup check over arbitrary bytes: never crashes, and a valid text stays valid inside one
// more element (only the declaration and the doctype are bound to the top level).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "product/xhtml.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  bool valid = qel::product::isValidXHTML(text);
  if (valid && !text.starts_with("<?xml") && text.find("<!DOCTYPE") == std::string_view::npos) {
    std::string wrapped = "<w>" + std::string(text) + "</w>";
    if (!qel::product::isValidXHTML(wrapped)) std::abort();
  }
  return 0;
}
