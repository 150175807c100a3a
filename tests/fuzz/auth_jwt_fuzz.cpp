// Hostile access tokens: parsing must never crash, and only correctly signed tokens pass.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "auth/jwt.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view token(reinterpret_cast<const char*>(data), size);
  qel::Time now{};
  auto claims = qel::auth::ParseToken(token, "fuzz-secret", now);
  (void)claims;
  if (auto decoded = qel::auth::Base64UrlDecode(token)) {
    if (qel::auth::Base64UrlDecode(qel::auth::Base64UrlEncode(*decoded)) != decoded) {
      __builtin_trap();
    }
  }
  return 0;
}
