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

Result<std::string> AuthService::generateAccessToken(const model::Customer& customer,
                                                     std::uint64_t sessionID) const {
  std::int64_t now = UnixSeconds(clock_());
  JWTClaims claims;
  claims.UserID = customer.ID;
  claims.Email = customer.Email;
  claims.Username = customer.Email;
  claims.CustomerRole = customer.Role;
  claims.FirstName = customer.FirstName;
  claims.LastName = customer.LastName;
  claims.SessionID = sessionID;
  claims.Registered.ExpiresAt = now + Lifetime(cfg_.Auth.JWTExpiration).count();
  claims.Registered.IssuedAt = now;
  return SignToken(claims, cfg_.Auth.JWTSecret);
}

std::string AuthService::hashToken(std::string_view rawToken) { return Sha256Hex(rawToken); }

Task<Result<IssuedRefreshToken>> AuthService::createRefreshToken(std::uint64_t customerID) {
  QEL_CO_TRY(std::string raw, RandomHex(kRefreshTokenBytes));
  Time now = clock_();
  Time expires = now + Lifetime(cfg_.Auth.RefreshExpiration);
  auto stored = co_await InsertRefreshToken(db_, customerID, hashToken(raw), expires, now);
  if (!stored) co_return Fail(wrap("failed to store refresh token", stored.error()));
  co_return IssuedRefreshToken{std::move(raw), *stored};
}

// The refresh token first: its row's id is the session the access token is tied to.
Task<Result<TokenPair>> AuthService::issueTokenPair(const model::Customer& customer) {
  auto refresh = co_await createRefreshToken(customer.ID);
  if (!refresh) co_return Fail(wrap("failed to create refresh token", refresh.error()));
  std::string digest = hashToken(refresh->raw);
  Result<TokenPair> pair = answerFor(customer, std::move(refresh->raw), refresh->sessionID);
  // No access token, no session: the row would be a sign-in that never happened.
  if (!pair) (void)co_await DeleteRefreshToken(db_, std::move(digest));
  co_return pair;
}

Result<TokenPair> AuthService::answerFor(const model::Customer& customer, std::string refreshToken,
                                         std::uint64_t sessionID) const {
  auto access = generateAccessToken(customer, sessionID);
  if (!access) return Fail(wrap("failed to generate access token", access.error()));
  TokenPair pair;
  pair.response.AccessToken = std::move(*access);
  pair.response.TokenType = "Bearer";
  pair.response.ExpiresIn = cfg_.Auth.JWTExpiration;
  pair.response.User = customer.ToSession();
  pair.refreshToken = std::move(refreshToken);
  pair.sessionID = sessionID;
  return pair;
}

Task<Result<TokenPair>> AuthService::RefreshToken(std::string rawToken) {
  std::string digest = hashToken(rawToken);
  auto row = co_await FindRefreshToken(db_, digest);
  if (!row) {
    if (row.error().is(db::ErrRecordNotFound)) co_return Fail(ErrInvalidToken);
    co_return Fail(wrap("database error", row.error()));
  }
  if (row->ExpiresAt < clock_()) {
    (void)co_await DeleteRefreshToken(db_, digest);
    co_return Fail(ErrTokenExpired);
  }
  auto customer = co_await accounts_.FindByID(row->CustomerID);
  if (!customer) co_return Fail(ErrUserNotFound);
  if (!customer->IsActive) co_return Fail(ErrUserInactive);
  if (!customer->EmailVerified) co_return Fail(ErrEmailNotVerified);
  // Rotating the row's digest is the claim on the token: of two requests presenting it at
  // once, only the one whose UPDATE changed the row goes on. The row, and so the session's id,
  // stays.
  auto raw = co_await rotateRefreshToken(digest);
  if (!raw) co_return Fail(raw.error());
  Result<TokenPair> pair = answerFor(*customer, std::move(*raw), row->ID);
  co_return pair;
}

Task<Result<std::string>> AuthService::rotateRefreshToken(std::string digest) {
  auto raw = RandomHex(kRefreshTokenBytes);
  if (!raw) co_return Fail(raw.error());
  Time now = clock_();
  auto rotated = co_await RotateRefreshToken(db_, std::move(digest), hashToken(*raw),
                                             now + Lifetime(cfg_.Auth.RefreshExpiration), now);
  if (!rotated) co_return Fail(wrap("database error", rotated.error()));
  if (*rotated == 0) co_return Fail(ErrInvalidToken);
  co_return raw;
}

// A sign-out keeps the row for the access token's lifetime, so the access token already issued
// stays valid until its exp, as documented; the refresh token is gone at once.
Task<void> AuthService::RevokeRefreshToken(std::string rawToken) {
  if (rawToken.empty()) co_return;
  auto unusable = RandomHex(kRefreshTokenBytes);
  if (!unusable) co_return;
  (void)co_await SignOutRefreshToken(db_, hashToken(rawToken), hashToken(*unusable),
                                     clock_() + Lifetime(cfg_.Auth.JWTExpiration), clock_());
}

Task<void> AuthService::RevokeAllRefreshTokens(std::uint64_t customerID) {
  (void)co_await DeleteCustomerRefreshTokens(db_, customerID);
}

}  // namespace qel::auth
