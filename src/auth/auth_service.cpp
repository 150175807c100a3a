/*
 * Issues, renews and revokes the tokens of a session. An access token is a signed JWT checked by
 * signature and clock alone, while a refresh token is random text of which the database is given
 * only the SHA-256 digest. issueTokenPair makes both, and RefreshToken reaches it only after it
 * has found the row, checked expiry and account, and deleted the row. The configuration, database
 * pool and lanes are held by reference, so they must outlive the service.
 */
#include "auth/auth_service.hpp"

#include <mutex>

#include "auth/crypto.hpp"
#include "auth/lifetime.hpp"
#include "auth/refresh_tokens.hpp"
#include "core/client_errors.hpp"
#include "core/log.hpp"
#include "db/refresh_token_migration.hpp"

namespace qel::auth {
namespace {

constexpr std::size_t kRefreshTokenBytes = 32;
// HS256 keys shorter than the hash (RFC 7518 §3.2) can be guessed offline from one token.
constexpr std::size_t kMinSecretBytes = 32;

// An empty secret would let anyone forge tokens: we refuse to sign or accept any. A short one is
// still used. Either is said once, however many services are built, and never with the secret.
void warnAboutWeakSecret(const config::AuthConfig& cfg) {
  static std::once_flag once;
  // Returning before call_once leaves the flag unused, so a later service with a weak secret still
  // gets its message. 31 bytes warn, 32 do not.
  if (cfg.JWTSecret.size() >= kMinSecretBytes) return;
  // Not even the length is told: it would only help a guesser.
  std::call_once(once, [empty = cfg.JWTSecret.empty()] {
    if (empty) {
      log::Error("AUTH_JWT_SECRET is empty: no access token will be issued or accepted");
    } else {
      log::Warn("AUTH_JWT_SECRET is shorter than 32 bytes: tokens signed with it can be forged by "
                "guessing it; use a long random secret");
    }
  });
}

}  // namespace

AuthService::AuthService(const config::Config& cfg, db::Pool& db, i18n::LangService& langs,
                         AuthLanes lanes, Clock clock)
    : db_(db),
      accounts_(db),
      cfg_(cfg),
      lanes_(lanes),
      clock_(std::move(clock)),
      email_(cfg.Email, langs, lanes.mail) {
  warnAboutWeakSecret(cfg.Auth);
  if (auto migrated = db::MigrateRefreshTokens(db_); !migrated) {
    log::Error("failed to migrate the refresh token table", {{"error", migrated.error().text()}});
  }
}

std::shared_ptr<AuthService> NewAuthService(const config::Config& cfg, db::Pool& db,
                                            i18n::LangService& langs, AuthLanes lanes) {
  return std::make_shared<AuthService>(cfg, db, langs, lanes);
}

// No database is consulted, so deleting refresh tokens does not end an access token already
// issued.
Result<JWTClaims> AuthService::ValidateToken(std::string_view token) const {
  return ParseToken(token, cfg_.Auth.JWTSecret, clock_());
}

Result<std::string> AuthService::generateAccessToken(const model::Customer& customer) const {
  // The clock is read once so that exp minus iat is exactly the lifetime: a count of 900 at second
  // 1000 gives iat 1000 and exp 1900.
  std::int64_t now = UnixSeconds(clock_());
  JWTClaims claims;
  claims.UserID = customer.ID;
  claims.Email = customer.Email;
  claims.Username = customer.Email;
  claims.CustomerRole = customer.Role;
  claims.FirstName = customer.FirstName;
  claims.LastName = customer.LastName;
  claims.Registered.ExpiresAt = now + Lifetime(cfg_.Auth.JWTExpiration).count();
  claims.Registered.IssuedAt = now;
  return SignToken(claims, cfg_.Auth.JWTSecret);
}

std::string AuthService::hashToken(std::string_view rawToken) { return Sha256Hex(rawToken); }

Task<Result<std::string>> AuthService::createRefreshToken(std::uint64_t customerID) {
  // The raw token is 64 hex characters and leaves only through the return value. The row gets its
  // digest, so the token cannot be read back from the table later.
  QEL_CO_TRY(std::string raw, RandomHex(kRefreshTokenBytes));
  Time now = clock_();
  Time expires = now + Lifetime(cfg_.Auth.RefreshExpiration);
  auto stored = co_await InsertRefreshToken(db_, customerID, hashToken(raw), expires, now);
  if (!stored) co_return Fail(wrap("failed to store refresh token", stored.error()));
  co_return raw;
}

Task<Result<TokenPair>> AuthService::issueTokenPair(const model::Customer& customer) {
  // Signing comes first because it writes nothing: when it fails, as with an empty secret, no
  // refresh row is left behind.
  auto access = generateAccessToken(customer);
  if (!access) co_return Fail(wrap("failed to generate access token", access.error()));
  auto refresh = co_await createRefreshToken(customer.ID);
  if (!refresh) co_return Fail(wrap("failed to create refresh token", refresh.error()));
  TokenPair pair;
  pair.response.AccessToken = std::move(*access);
  pair.response.TokenType = "Bearer";
  pair.response.ExpiresIn = cfg_.Auth.JWTExpiration;
  pair.response.User = customer.ToSession();
  pair.refreshToken = std::move(*refresh);
  co_return pair;
}

Task<Result<TokenPair>> AuthService::RefreshToken(std::string rawToken) {
  std::string digest = hashToken(rawToken);
  auto row = co_await FindRefreshToken(db_, digest);
  if (!row) {
    if (row.error().is(db::ErrRecordNotFound)) co_return Fail(ErrInvalidToken);
    co_return Fail(wrap("database error", row.error()));
  }
  // A token is still good at the exact moment of ExpiresAt. After that its row is removed as
  // cleanup, and the outcome is ignored because the answer is ErrTokenExpired either way.
  if (row->ExpiresAt < clock_()) {
    (void)co_await DeleteRefreshToken(db_, digest);
    co_return Fail(ErrTokenExpired);
  }
  auto customer = co_await accounts_.FindByID(row->CustomerID);
  if (!customer) co_return Fail(ErrUserNotFound);
  // These refusals come before the delete, so a customer who is turned away keeps the row and can
  // present the same token again once the account is active and verified.
  if (!customer->IsActive) co_return Fail(ErrUserInactive);
  if (!customer->EmailVerified) co_return Fail(ErrEmailNotVerified);
  // Deleting the row is the claim on the token: of two requests presenting it at once, only
  // the one whose DELETE removed the row goes on.
  auto deleted = co_await DeleteRefreshToken(db_, digest);
  if (!deleted) co_return Fail(wrap("database error", deleted.error()));
  if (*deleted == 0) co_return Fail(ErrInvalidToken);
  co_return co_await issueTokenPair(*customer);
}

Task<void> AuthService::RevokeRefreshToken(std::string rawToken) {
  // An empty token would still hash to a digest and cost a pointless DELETE.
  if (rawToken.empty()) co_return;
  (void)co_await DeleteRefreshToken(db_, hashToken(rawToken));
}

Task<void> AuthService::RevokeAllRefreshTokens(std::uint64_t customerID) {
  (void)co_await DeleteCustomerRefreshTokens(db_, customerID);
}

}  // namespace qel::auth
