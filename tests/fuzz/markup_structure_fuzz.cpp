// The structure comparison over arbitrary bytes (a model's answer is outside input): never
// crashes, and a text compared with itself has no differences.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "product/markup_structure.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  size_t half = size / 2;
  (void)qel::product::CompareMarkupStructure(text.substr(0, half), text.substr(half));
  if (!qel::product::CompareMarkupStructure(text, text).empty()) std::abort();
  return 0;
}
