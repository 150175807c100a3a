// The conditional headers over arbitrary bytes: never crash, and a list that names the tag
// also names it with more members after it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "http/entity_tag.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view header(reinterpret_cast<const char*>(data), size);
  constexpr std::string_view kTag = "\"abc\"";
  bool holds = qel::http::IfMatchHolds(header, kTag);
  (void)qel::http::IfNoneMatchNames(header, kTag);
  if (holds && header.find('*') == std::string_view::npos) {
    if (!qel::http::IfMatchHolds(std::string(header) + ", \"zzz\"", kTag)) std::abort();
  }
  return 0;
}
