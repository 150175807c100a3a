// The key that seals TOTP secrets at rest (AES-256-GCM), read from AUTH_TOTP_KEY.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace qel::auth {

class TotpKey {
 public:
  // 32 bytes in standard base64 (`openssl rand -base64 32`); nullopt for anything else.
  static std::optional<TotpKey> FromBase64(std::string_view text);

  // nonce (12 bytes) · ciphertext · tag (16 bytes). `context` (the account) is authenticated
  // with it, so a sealed secret copied to another account's row does not open.
  Result<std::string> Seal(std::string_view plaintext, std::string_view context) const;
  std::optional<std::string> Open(std::string_view sealed, std::string_view context) const;

 private:
  explicit TotpKey(std::string key) : key_(std::move(key)) {}
  std::string key_;
};

}  // namespace qel::auth
