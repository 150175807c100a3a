// The rows of the second factor: an account's sealed TOTP secret, its recovery codes, and the
// tokens of sign-ins waiting for a code. Shared by every instance through the database.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "core/task.hpp"
#include "core/time.hpp"
#include "db/pool.hpp"

namespace qel::auth {

struct TotpRow {
  std::string sealedSecret;  // base64url of TotpKey::Seal's output
  bool enabled = false;
  std::int64_t lastStep = -1;
};

Task<Result<std::optional<TotpRow>>> FindTotp(db::Pool& db, std::uint64_t customerID);
// A new secret waiting for its first code; refused (0 rows) when the factor is already on.
Task<Result<std::uint64_t>> StorePendingTotp(db::Pool& db, std::uint64_t customerID,
                                             std::string sealedSecret, Time now);
// Turns the factor on with its first code's step; 0 rows when it was on already or the step
// is not newer than the last accepted one.
Task<Result<std::uint64_t>> EnableTotp(db::Pool& db, std::uint64_t customerID, std::int64_t step,
                                       Time now);
// Records `step` as the last accepted one; 0 rows when it was not newer (a replay, or a
// concurrent request with the same code that won).
Task<Result<std::uint64_t>> AcceptTotpStep(db::Pool& db, std::uint64_t customerID,
                                           std::int64_t step);
// The factor and its recovery codes gone.
Task<Result<void>> DeleteTotp(db::Pool& db, std::uint64_t customerID);

// The account's recovery codes replaced by these digests.
Task<Result<void>> ReplaceRecoveryCodes(db::Pool& db, std::uint64_t customerID,
                                        const std::vector<std::string>& digests);
// Marks an unused code of the account used; 1 row when it was accepted.
Task<Result<std::uint64_t>> UseRecoveryCode(db::Pool& db, std::uint64_t customerID,
                                            std::string digest, Time now);

// Pending sign-ins: the token's digest, its account, an expiry.
Task<Result<void>> InsertMfaToken(db::Pool& db, std::string digest, std::uint64_t customerID,
                                  Time expiresAt, Time now);
// Counts one code tried with the token, before it is checked, so concurrent guesses cannot
// pass the limit together; the token's account, or nullopt for a token that is unknown,
// expired or out of tries.
Task<Result<std::optional<std::uint64_t>>> SpendMfaAttempt(db::Pool& db, std::string digest,
                                                           int maxAttempts, Time now);
// Used up by the sign-in it completed; 0 rows when another request used it first.
Task<Result<std::uint64_t>> DeleteMfaToken(db::Pool& db, std::string digest);

// The administrator's reset, in the account's changes (field "totp", "on" → "off").
Task<Result<void>> RecordTotpReset(db::Pool& db, std::uint64_t customerID, std::uint64_t actorID,
                                   std::string actorEmail, Time now);

// The ids among `ids` whose accounts have the factor on (for the administration's list).
Task<Result<std::vector<std::uint64_t>>> AccountsWithTotp(db::Pool& db,
                                                          std::vector<std::uint64_t> ids);

}  // namespace qel::auth
