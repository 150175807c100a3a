// The markup check and the safety rule over arbitrary bytes: never crash; a valid text stays
// valid inside one more element (only the declaration and the doctype are bound to the top
// level); a safe text is well-formed, stays safe inside a harmless element, and a refused
// element or attribute (a form control, an overlaying style) next to it is always found.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "product/safe_markup.hpp"
#include "product/xhtml.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  bool topLevelOnly = text.starts_with("<?xml") || text.find("<!DOCTYPE") != std::string_view::npos;
  bool valid = qel::product::isValidXHTML(text);
  if (valid && !topLevelOnly) {
    std::string wrapped = "<w>" + std::string(text) + "</w>";
    if (!qel::product::isValidXHTML(wrapped)) std::abort();
  }
  bool safe = qel::product::isSafeMarkup(text);
  if (safe && !topLevelOnly) {
    std::string inside = "<p>" + std::string(text) + "</p>";
    if (!qel::product::isValidXHTML(inside) || !qel::product::isSafeMarkup(inside)) std::abort();
    if (qel::product::isSafeMarkup("<p>" + std::string(text) + "<script/></p>")) std::abort();
    if (qel::product::isSafeMarkup("<p onclick=\"x\">" + std::string(text) + "</p>")) std::abort();
    if (qel::product::isSafeMarkup("<p>" + std::string(text) + "<button/></p>")) std::abort();
    if (qel::product::isSafeMarkup("<p style=\"position:fixed\">" + std::string(text) + "</p>")) {
      std::abort();
    }
  }
  return 0;
}
