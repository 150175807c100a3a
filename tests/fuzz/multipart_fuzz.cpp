// multipart/form-data bodies: the first line is the boundary, the rest the body.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "http/multipart.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t split = input.find('\n');
  if (split == std::string_view::npos) return 0;
  std::string_view boundary = input.substr(0, split);
  std::string_view body = input.substr(split + 1);
  std::deque<std::string> storage;
  auto parts = qel::http::ParseMultipart(body, boundary, storage);
  if (!parts) return 0;
  if (parts->size() > qel::http::kMaxFormParts) __builtin_trap();
  const char* begin = body.data();
  const char* end = body.data() + body.size();
  for (const auto& part : *parts) {
    if (part.name.empty()) __builtin_trap();
    // Part data always lies inside the body.
    if (part.data.data() < begin || part.data.data() + part.data.size() > end) __builtin_trap();
  }
  return 0;
}
