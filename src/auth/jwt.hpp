// Access tokens: compact JWS (RFC 7515/7519) signed with HMAC-SHA2, framed on OpenSSL and
// Boost.JSON. Issue always uses HS256; validation accepts the whole HS256/384/512 family.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "core/time.hpp"

namespace qel::auth {

// The registered claims of RFC 7519. Issue sets only exp and iat; the rest still decode.
struct RegisteredClaims {
  std::string Issuer;                  // iss
  std::string Subject;                 // sub
  std::vector<std::string> Audience;   // aud: one string or a list
  std::optional<std::int64_t> ExpiresAt;  // exp, seconds since the epoch
  std::optional<std::int64_t> NotBefore;  // nbf
  std::optional<std::int64_t> IssuedAt;   // iat
  std::string ID;                      // jti
};

struct JWTClaims {
  std::uint64_t UserID = 0;
  std::string Email;
  std::string Username;  // the e-mail again
  std::string CustomerRole;
  std::string FirstName;
  std::string LastName;
  // The refresh-token row of the sign-in that issued the token (sid); 0 when absent. The token
  // is good only while that row exists.
  std::uint64_t SessionID = 0;
  RegisteredClaims Registered;

  const std::vector<std::string>& GetAudience() const { return Registered.Audience; }
  std::optional<std::int64_t> GetExpirationTime() const { return Registered.ExpiresAt; }
  std::optional<std::int64_t> GetIssuedAt() const { return Registered.IssuedAt; }
  const std::string& GetIssuer() const { return Registered.Issuer; }
  std::optional<std::int64_t> GetNotBefore() const { return Registered.NotBefore; }
  const std::string& GetSubject() const { return Registered.Subject; }
};

// The signing algorithms of the HMAC-SHA2 family.
enum class HmacAlg { kHS256, kHS384, kHS512 };

// Compact serialisation "header.payload.signature", header {"alg","typ":"JWT"}. Empty
// registered claims are left out of the payload.
Result<std::string> SignToken(const JWTClaims& claims, std::string_view secret,
                              HmacAlg alg = HmacAlg::kHS256);

// Decodes, checks the algorithm family, the signature (constant time) and exp/nbf against
// `now` with no leeway. Expiry (only reached with a good signature) gives ErrTokenExpired,
// every other failure ErrInvalidToken; the cause stays attached for logs.
Result<JWTClaims> ParseToken(std::string_view token, std::string_view secret, Time now);

// base64url without padding (RFC 4648 §5); decoding refuses padding and foreign characters.
std::string Base64UrlEncode(std::string_view bytes);
std::optional<std::string> Base64UrlDecode(std::string_view text);

}  // namespace qel::auth
