// Hostile user-info answers and passwords: decoding and the policy must never crash, and a
// decoded profile always fits the account columns.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "auth/google_oauth_client.hpp"
#include "auth/password_policy.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto info = qel::auth::DecodeGoogleUserInfo(text)) {
    if (info->ID.size() > 255 || info->Email.size() > 255 || info->GivenName.size() > 100 ||
        info->FamilyName.size() > 100 || info->Picture.size() > 500) {
      __builtin_trap();
    }
  }
  (void)qel::auth::validatePassword(text);
  return 0;
}
