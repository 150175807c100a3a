// AuthService: accounts and authentication — access and refresh tokens, password sign-in and
// user lookup; registration, password reset and Google sign-in live in their own files.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "auth/accounts_store.hpp"
#include "auth/google_oauth_client.hpp"
#include "auth/jwt.hpp"
#include "config/config.hpp"
#include "core/lane.hpp"
#include "core/result.hpp"
#include "core/task.hpp"
#include "core/time.hpp"
#include "db/pool.hpp"
#include "i18n/lang_service.hpp"
#include "mail/email_service.hpp"
#include "model/customer.hpp"
#include "model/refresh_token.hpp"
#include "model/requests.hpp"

namespace qel::auth {

// What every successful sign-in returns: the token response for the body, and the raw refresh
// token, which travels beside it (only ever into the refresh_token cookie).
struct TokenPair {
  model::AuthResponse response;
  std::string refreshToken;
  std::uint64_t sessionID = 0;  // the refresh-token row both tokens belong to
  // Set instead of the tokens when the password was right but the account has a second
  // factor: the sign-in goes on with this token and a code.
  std::string mfaToken;
};

// What proves the second factor: a current code or one unused recovery code.
struct SecondFactorProof {
  std::string code;
  std::string recoveryCode;
};

// A new secret for the authenticator app, before its first code turns it on.
struct TotpSetup {
  std::string secret;  // base32
  std::string uri;     // otpauth://
};

// A new refresh token and the session row it was stored in.
struct IssuedRefreshToken {
  std::string raw;
  std::uint64_t sessionID = 0;
};

// The lanes the service hands its slow work to; built once where the routes are registered.
struct AuthLanes {
  Lane& bcrypt;    // password hashes and comparisons
  Lane& mail;      // the mails of registration, password reset and the administrator notice
  Lane& outgoing;  // Google's token and user-info endpoints
};

// Every operation that reads or writes the database is awaited on the caller's executor; none
// of them blocks it.
class AuthService {
 public:
  // Builds the mail service over cfg.Email and brings qel_refresh_tokens up to date (a failing
  // migration is logged, not fatal). An empty AUTH_JWT_SECRET is logged once per process.
  AuthService(const config::Config& cfg, db::Pool& db, i18n::LangService& langs, AuthLanes lanes,
              Clock clock = SystemNow);

  // ---- Construction and tokens (auth_service.cpp) ----
  // Claims of a valid access token; ErrTokenExpired or ErrInvalidToken otherwise.
  Result<JWTClaims> ValidateToken(std::string_view token) const;
  // Rotation: the presented token is used up and a new pair issued.
  Task<Result<TokenPair>> RefreshToken(std::string rawToken);
  // Failures and unknown tokens pass silently.
  Task<void> RevokeRefreshToken(std::string rawToken);
  Task<void> RevokeAllRefreshTokens(std::uint64_t customerID);

  Result<std::string> generateAccessToken(const model::Customer& customer,
                                          std::uint64_t sessionID) const;
  Task<Result<IssuedRefreshToken>> createRefreshToken(std::uint64_t customerID);
  // SHA-256 of the raw token, 64 lower-case hex characters.
  static std::string hashToken(std::string_view rawToken);

  // ---- Password sign-in and lookup (login.cpp) ----
  // The password is compared on the bcrypt lane; a full lane fails with ErrServerBusy.
  Task<Result<TokenPair>> Login(model::LoginRequest req);
  // ErrUserNotFound when no (non-deleted) account has that id.
  Task<Result<model::Customer>> GetUserByID(std::uint64_t id);
  // The account of an access token, read in the same statement as whether the token's session
  // still exists (one statement per request either way).
  Task<Result<SessionAccount>> GetSessionAccount(std::uint64_t userID, std::uint64_t sessionID);

  // ---- Signed-in devices (signed_in_sessions.cpp) ----
  // Records who is using a session just issued or refreshed; failures are logged, not fatal.
  Task<void> NoteSessionClient(std::uint64_t sessionID, std::string userAgent,
                               std::string clientAddress);
  Task<Result<std::vector<model::RefreshToken>>> ListSessions(std::uint64_t customerID);
  // ErrSessionNotFound when the account has no session of that id.
  Task<Result<void>> EndSession(std::uint64_t customerID, std::uint64_t sessionID);
  // Every session of the account but the one of the request.
  Task<Result<void>> EndOtherSessions(std::uint64_t customerID, std::uint64_t currentSessionID);

  // ---- The second factor (totp_flows.cpp, totp_sign_in.cpp) ----
  // ErrTotpUnavailable without AUTH_TOTP_KEY; ErrTotpAlreadyEnabled when it is on.
  Task<Result<TotpSetup>> BeginTotpSetup(std::uint64_t customerID);
  // Turns the factor on with a current code, answers the recovery codes and ends every other
  // session of the account.
  Task<Result<std::vector<std::string>>> ConfirmTotp(std::uint64_t customerID,
                                                     std::uint64_t sessionID, std::string code);
  Task<Result<void>> DisableTotp(std::uint64_t customerID, std::string password,
                                 SecondFactorProof proof);
  Task<Result<std::vector<std::string>>> RenewRecoveryCodes(std::uint64_t customerID,
                                                            std::string code);
  // An administrator's reset: the factor gone and every session of the account ended.
  Task<Result<void>> ResetTotp(std::uint64_t customerID);
  Task<Result<bool>> HasTotp(std::uint64_t customerID);
  // Whether AUTH_REQUIRE_TOTP_FOR covers the account and it has no second factor yet.
  Task<Result<bool>> MustEnrolTotp(std::uint64_t customerID, std::string_view role);
  // The account of a pending sign-in, one of its tries spent; ErrInvalidMfaToken when the
  // token is unknown, expired, used or out of tries.
  Task<Result<model::Customer>> MfaTokenAccount(std::string mfaToken);
  // The sign-in completed with the proof (the token is then used up), or ErrInvalidTotpCode.
  Task<Result<TokenPair>> CompleteSecondFactor(std::string mfaToken, const model::Customer& customer,
                                               SecondFactorProof proof);

  // ---- Registration, password reset and Google sign-in (register.cpp, password_reset.cpp,
  // google_sign_in.cpp) ----
  // Stores an account that cannot sign in yet and mails its verification link (a mail that
  // does not go out is logged; the account stays).
  Task<Result<void>> Register(model::RegisterRequest req);
  // Activates and verifies the account of the token, notifies the administrator, signs in.
  Task<Result<TokenPair>> CompleteRegistration(model::CompleteRegistrationRequest req);
  // Whether the mail lane would refuse a mail now: the flows that exist to send one answer
  // busy before they store anything (an account without its link would block the address).
  bool MailBusy() const { return email_.busy(); }
  // 32 random bytes as 64 hex characters (verification and reset tokens).
  static Result<std::string> generateVerificationToken();

  // Mails a one-hour reset link to an eligible account; never tells whether one exists.
  Task<Result<void>> RequestPasswordReset(std::string email);
  // Sets the new password and signs the account out everywhere.
  Task<Result<void>> ResetPassword(std::string token, std::string newPassword);

  // 16 random bytes as 32 hex characters.
  static Result<std::string> GenerateOAuthState();
  std::string GetGoogleAuthURL(std::string_view state) const;
  // The code exchange and the profile request run on the outgoing lane.
  Task<Result<TokenPair>> HandleGoogleCallback(std::string code);
  // Found by Google id, linked by e-mail, or created.
  Task<Result<model::Customer>> findOrCreateGoogleUser(GoogleUserInfo info);
  // Blocking (an HTTPS call): for the outgoing lane.
  Result<GoogleUserInfo> fetchGoogleUserInfo(const GoogleOAuthClient& client,
                                             std::string_view accessToken) const;

 private:
  // The common ending of every sign-in: access token, refresh token row, AuthResponse.
  Task<Result<TokenPair>> issueTokenPair(const model::Customer& customer);
  // A new raw token for the row of `digest`; ErrInvalidToken when the row is gone.
  Task<Result<std::string>> rotateRefreshToken(std::string digest);
  // The access token of the session and the answer around both tokens.
  Result<TokenPair> answerFor(const model::Customer& customer, std::string refreshToken,
                              std::uint64_t sessionID) const;

  // The pending sign-in of an account with the factor on (a TokenPair holding only mfaToken),
  // or nullopt for an account without one.
  Task<Result<std::optional<TokenPair>>> secondFactorChallenge(const model::Customer& customer);
  // Checks the proof and uses it up (the code's step, or the recovery code).
  Task<Result<bool>> acceptSecondFactor(std::uint64_t customerID, SecondFactorProof proof);

  // Sets last_login_at (and updated_at) to now, in the record and in its row; failures ignored.
  Task<void> recordLogin(model::Customer& customer);

  // bcrypt on its lane.
  Task<Result<std::string>> hashPassword(std::string password);
  Task<Result<bool>> passwordMatches(std::string storedHash, std::string password);

  db::Pool& db_;
  AccountsStore accounts_;
  const config::Config& cfg_;
  AuthLanes lanes_;
  Clock clock_;
  mail::EmailService email_;
};

// The constructor function used by route registration: one instance per attachment.
std::shared_ptr<AuthService> NewAuthService(const config::Config& cfg, db::Pool& db,
                                            i18n::LangService& langs, AuthLanes lanes);

}  // namespace qel::auth
