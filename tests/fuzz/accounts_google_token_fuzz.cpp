// Hostile token-endpoint answers: decoding must never crash, and a token it returns is always
// non-empty, at most 4096 bytes and printable ASCII without spaces (it goes into a header).
// The first byte picks the HTTP status, so error answers are read too.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "auth/google_oauth_client.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static constexpr int kStatuses[] = {200, 201, 204, 299, 300, 400, 401, 500, 0, -1};
  int status = kStatuses[data[0] % (sizeof kStatuses / sizeof kStatuses[0])];
  std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  auto token = qel::auth::DecodeGoogleTokenAnswer(status, body);
  if (!token) return 0;
  if (status < 200 || status > 299) __builtin_trap();
  if (token->empty() || token->size() > 4096) __builtin_trap();
  for (char c : *token) {
    if (c <= 0x20 || c >= 0x7f) __builtin_trap();
  }
  return 0;
}
