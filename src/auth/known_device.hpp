// The mark a browser gets after signing in to an account: a signed cookie value naming the
// account and a random device id. Failures elsewhere never slow a sign-in that carries one.
// Nothing is stored: the signature (HMAC-SHA256 under a key derived from AUTH_JWT_SECRET) is
// the proof, so without a secret no device is ever known.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "core/time.hpp"

namespace qel::auth {

class KnownDevices {
 public:
  static constexpr std::chrono::hours kLifetime{24 * 90};

  KnownDevices(std::string_view secret, Clock clock = SystemNow);

  // One cookie per account, so a browser shared by several accounts is known to each.
  static std::string CookieName(std::uint64_t accountID);
  // A new device id for the account, signed, as the cookie's value; fails without a secret.
  Result<std::string> Issue(std::uint64_t accountID) const;
  // The device id of a value this server issued for the account within kLifetime; nullopt for
  // anything else (another account's, altered, expired, malformed).
  std::optional<std::string> Recognise(std::uint64_t accountID, std::string_view value) const;

 private:
  std::string sign(std::uint64_t accountID, std::string_view device, std::int64_t issued) const;

  std::string key_;  // empty: no secret
  Clock clock_;
};

}  // namespace qel::auth
