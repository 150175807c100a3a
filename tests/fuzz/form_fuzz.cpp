// Request bodies by content type: the first bytes up to a line break are the Content-Type
// value, the rest is the body (JSON, URL-encoded, multipart).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "http/body_binding.hpp"
#include "http/media_type.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t split = input.find('\n');
  std::string_view contentType = input.substr(0, split);
  std::string_view body = split == std::string_view::npos ? std::string_view{} : input.substr(split + 1);
  (void)qel::http::ParseMediaType(contentType);
  auto bound = qel::http::BindBody(contentType, body);
  if (bound) {
    for (const auto& member : *bound) (void)member.key();
  }
  return 0;
}
