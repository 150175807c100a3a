// Time-based one-time passwords (RFC 6238 over RFC 4226's HOTP): the codes of the second factor.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qel::auth {

constexpr std::int64_t kTotpStepSeconds = 30;
constexpr int kTotpDigits = 6;
constexpr std::size_t kTotpSecretBytes = 20;  // 160 bits, the size of a SHA-1 block's key

// The time step that holds a moment (seconds since the epoch).
std::int64_t TotpStep(std::int64_t unixSeconds);

// HOTP of `key` at `counter` with HMAC-SHA-1, `digits` decimal digits with leading zeros.
std::string HotpCode(std::string_view key, std::uint64_t counter, int digits = kTotpDigits);

// The time step whose code `code` is, looking one step either way of `unixSeconds`, but never at
// or before `lastAcceptedStep`: a code is accepted once, and no older code after a newer one.
std::optional<std::int64_t> MatchTotp(std::string_view key, std::string_view code,
                                      std::int64_t unixSeconds, std::int64_t lastAcceptedStep);

// The otpauth:// URI authenticator apps read from a QR code.
std::string TotpUri(std::string_view issuer, std::string_view account,
                    std::string_view base32Secret);

}  // namespace qel::auth
