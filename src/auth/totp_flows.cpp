// Enrolment and management of the second factor: set-up, confirmation, recovery codes,
// switching it off, an administrator's reset.
#include <openssl/rand.h>

#include <chrono>
#include <string>
#include <utility>

#include "auth/auth_service.hpp"
#include "auth/base32.hpp"
#include "auth/recovery_codes.hpp"
#include "auth/refresh_tokens.hpp"
#include "auth/totp.hpp"
#include "auth/totp_key.hpp"
#include "auth/totp_store.hpp"
#include "core/client_errors.hpp"

namespace qel::auth {
namespace {

constexpr std::string_view kIssuer = "qel";

std::int64_t unixSeconds(Time t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

// Authenticated with the sealed secret, so a row copied to another account does not open.
std::string sealContext(std::uint64_t customerID) {
  return "qel-totp:" + std::to_string(customerID);
}

// Uses the same function that later digests a typed code, so the stored and typed forms meet in
// one normal form. The order of the codes is kept.
Result<std::vector<std::string>> digestsOf(const std::vector<std::string>& codes) {
  std::vector<std::string> out;
  for (const std::string& code : codes) out.push_back(RecoveryCodeDigest(code));
  return out;
}

}  // namespace

// Stores a fresh secret as pending and returns it for the authenticator app. The factor does not
// count as enabled until ConfirmTotp has seen a code made from that secret.
Task<Result<TotpSetup>> AuthService::BeginTotpSetup(std::uint64_t customerID) {
  std::optional<TotpKey> key = TotpKey::FromBase64(cfg_.Auth.TOTPKey);
  if (!key) co_return Fail(ErrTotpUnavailable);
  QEL_CO_TRY(model::Customer customer, co_await GetUserByID(customerID));
  // Asked first: an upsert's affected-row count depends on the connection's flags.
  QEL_CO_TRY(bool has, co_await HasTotp(customerID));
  if (has) co_return Fail(ErrTotpAlreadyEnabled);
  std::string secret(kTotpSecretBytes, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(secret.data()), kTotpSecretBytes) != 1) {
    co_return Fail(Error("random source failed"));
  }
  QEL_CO_TRY(std::string sealed, key->Seal(secret, sealContext(customerID)));
  // Only the sealed secret reaches the table, in base64url text, and it is stored before the
  // caller sees it, so no app is enrolled with a secret that was not saved.
  auto stored = co_await StorePendingTotp(db_, customerID, Base64UrlEncode(sealed), clock_());
  if (!stored) co_return Fail(wrap("database error", stored.error()));
  // HasTotp said no a moment ago, so zero rows is read as another request having enabled the
  // factor in between.
  if (*stored == 0) co_return Fail(ErrTotpAlreadyEnabled);
  std::string base32 = Base32Encode(secret);
  co_return TotpSetup{base32, TotpUri(kIssuer, customer.Email, base32)};
}

// Proves that the app holds the pending secret, enables the factor and returns the recovery codes.
// The sessionID must be the caller's own session, since it is the only one of the account left
// signed in.
Task<Result<std::vector<std::string>>> AuthService::ConfirmTotp(std::uint64_t customerID,
                                                                std::uint64_t sessionID,
                                                                std::string code) {
  std::optional<TotpKey> key = TotpKey::FromBase64(cfg_.Auth.TOTPKey);
  if (!key) co_return Fail(ErrTotpUnavailable);
  if (code.empty()) co_return Fail(ErrTotpCodeRequired);
  auto row = co_await FindTotp(db_, customerID);
  if (!row) co_return Fail(wrap("database error", row.error()));
  if (!*row) co_return Fail(ErrTotpSetupRequired);
  if ((*row)->enabled) co_return Fail(ErrTotpAlreadyEnabled);
  // Text that does not decode and a secret that does not open end alike, in an internal error: the
  // stored data or the key is at fault, not the code the user typed.
  std::optional<std::string> sealed = Base64UrlDecode((*row)->sealedSecret);
  std::optional<std::string> secret =
      sealed ? key->Open(*sealed, sealContext(customerID)) : std::nullopt;
  if (!secret) co_return Fail(Error("the pending TOTP secret does not open with AUTH_TOTP_KEY"));
  std::optional<std::int64_t> step =
      MatchTotp(*secret, code, unixSeconds(clock_()), (*row)->lastStep);
  if (!step) co_return Fail(ErrInvalidTotpCode);
  // The matched step goes along with the enabling, because later checks compare new codes with the
  // row's lastStep.
  auto enabled = co_await EnableTotp(db_, customerID, *step, clock_());
  if (!enabled) co_return Fail(wrap("database error", enabled.error()));
  if (*enabled == 0) co_return Fail(ErrInvalidTotpCode);  // a concurrent confirmation won
  // Made only after this request has won the enabling, so a confirmation that lost cannot replace
  // the winner's codes. The table gets digests; the plain codes exist only in this answer.
  QEL_CO_TRY(std::vector<std::string> codes, NewRecoveryCodes());
  QEL_CO_TRY(std::vector<std::string> digests, digestsOf(codes));
  auto replaced = co_await ReplaceRecoveryCodes(db_, customerID, digests);
  if (!replaced) co_return Fail(wrap("database error", replaced.error()));
  // Whoever else was signed in with the password alone is signed out now.
  auto ended = co_await DeleteOtherSessions(db_, customerID, sessionID);
  if (!ended) co_return Fail(wrap("database error", ended.error()));
  co_return codes;
}

Task<Result<void>> AuthService::DisableTotp(std::uint64_t customerID, std::string password,
                                            SecondFactorProof proof) {
  if (password.empty()) co_return Fail(ErrInvalidCredentials);
  QEL_CO_TRY(model::Customer customer, co_await GetUserByID(customerID));
  // The password is checked before the second factor because acceptSecondFactor uses up what it
  // accepts: a mistyped password must not cost the user a recovery code.
  QEL_CO_TRY(bool matches, co_await passwordMatches(customer.Password, password));
  if (!matches) co_return Fail(ErrInvalidCredentials);
  QEL_CO_TRY(bool accepted, co_await acceptSecondFactor(customerID, std::move(proof)));
  if (!accepted) co_return Fail(ErrInvalidTotpCode);
  auto deleted = co_await DeleteTotp(db_, customerID);
  if (!deleted) co_return Fail(wrap("database error", deleted.error()));
  co_return Result<void>{};
}

Task<Result<std::vector<std::string>>> AuthService::RenewRecoveryCodes(std::uint64_t customerID,
                                                                       std::string code) {
  if (code.empty()) co_return Fail(ErrTotpCodeRequired);
  // Made before the statement: g++ 12 destroys a temporary inside a co_await expression twice.
  SecondFactorProof proof{std::move(code), {}};
  QEL_CO_TRY(bool accepted, co_await acceptSecondFactor(customerID, std::move(proof)));
  if (!accepted) co_return Fail(ErrInvalidTotpCode);
  QEL_CO_TRY(std::vector<std::string> codes, NewRecoveryCodes());
  QEL_CO_TRY(std::vector<std::string> digests, digestsOf(codes));
  auto replaced = co_await ReplaceRecoveryCodes(db_, customerID, digests);
  if (!replaced) co_return Fail(wrap("database error", replaced.error()));
  co_return codes;
}

// Asks for neither password nor code, so the caller must have established the right to do this.
// The row count is not looked at: an account without a second factor is still signed out
// everywhere.
Task<Result<void>> AuthService::ResetTotp(std::uint64_t customerID) {
  auto deleted = co_await DeleteTotp(db_, customerID);
  if (!deleted) co_return Fail(wrap("database error", deleted.error()));
  auto ended = co_await DeleteCustomerRefreshTokens(db_, customerID);
  if (!ended) co_return Fail(wrap("database error", ended.error()));
  co_return Result<void>{};
}

// A pending set-up counts as no. The sealed secret is not opened, so this works without a
// configured TOTP key.
Task<Result<bool>> AuthService::HasTotp(std::uint64_t customerID) {
  auto row = co_await FindTotp(db_, customerID);
  if (!row) co_return Fail(wrap("database error", row.error()));
  co_return *row && (*row)->enabled;
}

// Checks a proof and consumes it in the same call, so call it once per request and after the
// checks that may still refuse. False means a wrong or already used proof; an error means that the
// proof could not be judged.
Task<Result<bool>> AuthService::acceptSecondFactor(std::uint64_t customerID,
                                                   SecondFactorProof proof) {
  // Exactly one of the two must be given: both empty or both filled makes the sides equal and is
  // refused.
  if (proof.code.empty() == proof.recoveryCode.empty()) co_return Fail(ErrTotpCodeRequired);
  // This branch returns before the TOTP key is read, so recovery codes do not depend on it.
  if (!proof.recoveryCode.empty()) {
    std::string digest = RecoveryCodeDigest(proof.recoveryCode);
    // An empty digest marks text that cannot be a recovery code, so the database is not asked.
    if (digest.empty()) co_return false;
    auto used = co_await UseRecoveryCode(db_, customerID, digest, clock_());
    if (!used) co_return Fail(wrap("database error", used.error()));
    co_return *used == 1;
  }
  std::optional<TotpKey> key = TotpKey::FromBase64(cfg_.Auth.TOTPKey);
  if (!key) co_return Fail(ErrTotpUnavailable);
  auto row = co_await FindTotp(db_, customerID);
  if (!row) co_return Fail(wrap("database error", row.error()));
  // A pending secret must not pass as a second factor, as nobody has yet shown that an app holds
  // it.
  if (!*row || !(*row)->enabled) co_return Fail(ErrTotpNotEnabled);
  std::optional<std::string> sealed = Base64UrlDecode((*row)->sealedSecret);
  std::optional<std::string> secret =
      sealed ? key->Open(*sealed, sealContext(customerID)) : std::nullopt;
  if (!secret) co_return Fail(Error("the TOTP secret does not open with AUTH_TOTP_KEY"));
  // If the code of step 100 was accepted, lastStep is 100 and the same code typed again during
  // step 101 finds no match.
  std::optional<std::int64_t> step =
      MatchTotp(*secret, proof.code, unixSeconds(clock_()), (*row)->lastStep);
  if (!step) co_return false;
  // The step is taken in one conditional update: of two requests with one code, one wins.
  auto accepted = co_await AcceptTotpStep(db_, customerID, *step);
  if (!accepted) co_return Fail(wrap("database error", accepted.error()));
  // Zero rows means that another request took this step after the row was read, so the code is
  // refused here although it matched.
  co_return *accepted == 1;
}

}  // namespace qel::auth
