// The second factor over HTTP: enrolment and management under /api/v1/restricted/auth/totp,
// and the second step of a sign-in, /api/v1/public/auth/login/totp.
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <memory>
#include <string>

#include "api/auth_handler_parts.hpp"
#include "api/bind.hpp"
#include "api/request_locals.hpp"
#include "api/response.hpp"
#include "api/routes.hpp"
#include "api/session_handlers.hpp"
#include "auth/auth_service.hpp"
#include "core/client_errors.hpp"

namespace qel::api {
namespace {

// The limit is on bytes, not characters: a text of 256 bytes passes and one of 257 is refused.
constexpr std::size_t kMaxFieldBytes = 256;

// A string member, "" when absent; ErrInvalidBody for another type or an overlong text.
Result<std::string> textField(const boost::json::object& body, std::string_view name) {
  const boost::json::value* v = body.if_contains(name);
  // An explicit null counts as absent, so a missing member, null and "" all reach the caller as
  // the same empty string. Whether empty is acceptable is decided there.
  if (!v || v->is_null()) return std::string();
  if (!v->is_string() || v->get_string().size() > kMaxFieldBytes) return Fail(ErrInvalidBody);
  return std::string(v->get_string());
}

// Whatever reason bindBody gives for failing, the client sees ErrInvalidBody.
Result<boost::json::object> bodyOf(const http::Context& c) {
  auto body = c.bindBody();
  if (!body) return Fail(ErrInvalidBody);
  return std::move(*body);
}

// Builds the proof from exactly one of the two members; the other stays empty in the result.
Result<auth::SecondFactorProof> proofOf(const boost::json::object& body) {
  QEL_TRY(std::string code, textField(body, "code"));
  QEL_TRY(std::string recovery, textField(body, "recovery_code"));
  // The two flags are equal both when neither text is given (true, true) and when both are (false,
  // false), so either case is refused. With only a code they are false and true, and the proof is
  // built.
  if (code.empty() == recovery.empty()) return Fail(ErrTotpCodeRequired);
  return auth::SecondFactorProof{std::move(code), std::move(recovery)};
}

Result<void> answerCodes(http::Context& c, const std::vector<std::string>& codes) {
  boost::json::array items;
  for (const std::string& code : codes) items.emplace_back(code);
  c.json(200, boost::json::object{{"recovery_codes", std::move(items)}});
  return {};
}

// Holds nothing but the service, so one const instance can serve all requests at once. Each method
// takes the account from the signed-in session and not from the body.
class TotpHandler {
 public:
  explicit TotpHandler(std::shared_ptr<auth::AuthService> service) : service_(std::move(service)) {}

  Task<Result<void>> Setup(http::Context& c) const {
    QEL_CO_TRY(std::uint64_t userID, SignedInUserID(c));
    QEL_CO_TRY(auth::TotpSetup setup, co_await service_->BeginTotpSetup(userID));
    c.json(200, boost::json::object{{"secret", setup.secret}, {"otpauth_uri", setup.uri}});
    co_return Result<void>{};
  }

  Task<Result<void>> Confirm(http::Context& c) const {
    QEL_CO_TRY(std::uint64_t userID, SignedInUserID(c));
    QEL_CO_TRY(boost::json::object body, bodyOf(c));
    QEL_CO_TRY(std::string code, textField(body, "code"));
    // A request whose locals carry no session id passes 0 instead.
    QEL_CO_TRY(auto codes, co_await service_->ConfirmTotp(userID, Locals(c).sessionID.value_or(0),
                                                          std::move(code)));
    co_return answerCodes(c, codes);
  }

  Task<Result<void>> Disable(http::Context& c) const {
    QEL_CO_TRY(std::uint64_t userID, SignedInUserID(c));
    QEL_CO_TRY(boost::json::object body, bodyOf(c));
    QEL_CO_TRY(std::string password, textField(body, "password"));
    // Both the password and the proof are parsed before the service is called, so a malformed body
    // never reaches DisableTotp.
    QEL_CO_TRY(auth::SecondFactorProof proof, proofOf(body));
    QEL_CO_TRY_VOID(co_await service_->DisableTotp(userID, std::move(password), std::move(proof)));
    co_return RespondMessage(c, 200, "auth.auth_totp_disabled");
  }

  Task<Result<void>> RecoveryCodes(http::Context& c) const {
    QEL_CO_TRY(std::uint64_t userID, SignedInUserID(c));
    QEL_CO_TRY(boost::json::object body, bodyOf(c));
    // Only "code" is read here, so a recovery_code in the body is ignored and cannot be used to
    // obtain a new set.
    QEL_CO_TRY(std::string code, textField(body, "code"));
    QEL_CO_TRY(auto codes, co_await service_->RenewRecoveryCodes(userID, std::move(code)));
    co_return answerCodes(c, codes);
  }

 private:
  std::shared_ptr<auth::AuthService> service_;
};

}  // namespace

// The password step answers 200 without a session; the client sends mfa_token back under the same
// name to LoginTotp. The expiry is a fixed number in seconds, not read from the token.
Result<void> AnswerMfaRequired(http::Context& c, std::string_view mfaToken) {
  c.json(200, boost::json::object{
                  {"mfa_required", true}, {"mfa_token", mfaToken}, {"expires_in", 300}});
  return {};
}

Task<Result<void>> SessionHandlers::LoginTotp(http::Context& c) const {
  QEL_CO_TRY(boost::json::object body, bodyOf(c));
  QEL_CO_TRY(std::string token, textField(body, "mfa_token"));
  QEL_CO_TRY(auth::SecondFactorProof proof, proofOf(body));
  // The token is resolved to its account first because the throttle is keyed by that account's
  // e-mail.
  QEL_CO_TRY(model::Customer customer, co_await parts_.service->MfaTokenAccount(token));
  // A wrong code counts against the account's sign-in limits like a wrong password.
  AccountLimits& limits = *parts_.limits;
  // Captures the request and the limits by reference, which holds because CheckSignIn is awaited
  // within this coroutine. It is called only when the e-mail belongs to an account.
  auto deviceOf = [&](std::uint64_t accountID) { return limits.knownDevice(c, accountID); };
  QEL_CO_TRY(auth::SignInGate gate, co_await limits.throttle.CheckSignIn(
                                        customer.Email, limits.clientAddress(c), deviceOf));
  // Leaves before the proof is tried, so even a correct code is not tested while the account must
  // wait.
  if (gate.refused) co_return TooManyAttempts(c, gate.retryAfter);
  auto pair = co_await parts_.service->CompleteSecondFactor(token, customer, std::move(proof));
  auth::SignInOutcome outcome = auth::SignInOutcome::Succeeded;
  if (!pair) {
    // Only a wrong code counts as a failure. Any other error is Broken, which neither adds a
    // failure nor clears earlier ones.
    outcome = pair.error().is(ErrInvalidTotpCode) ? auth::SignInOutcome::Refused
                                                  : auth::SignInOutcome::Broken;
  }
  // Has to run before the error return below, or a wrong code would go uncounted.
  co_await limits.throttle.FinishSignIn(gate, outcome);
  if (!pair) co_return Fail(pair.error());
  co_await NoteSessionClient(c, parts_, *pair);
  // The id is empty when every sign-in rule is switched off, since CheckSignIn then returns before
  // looking the account up; no device is remembered in that case.
  if (gate.accountID) limits.rememberDevice(c, parts_.cfg, *gate.accountID);
  co_return AnswerPair(c, parts_.cfg, *pair);
}

void TotpRoutes(http::Group& restrictedAuth, const Services& s) {
  auto service = auth::NewAuthService(
      s.cfg, s.db, s.langs, auth::AuthLanes{s.lanes.bcrypt, s.lanes.mail, s.lanes.outgoing});
  // All four routes share this one handler and its service.
  auto handler = std::make_shared<const TotpHandler>(std::move(service));
  restrictedAuth.post("/totp/setup", Bind(handler, &TotpHandler::Setup));
  restrictedAuth.post("/totp/confirm", Bind(handler, &TotpHandler::Confirm));
  restrictedAuth.post("/totp/disable", Bind(handler, &TotpHandler::Disable));
  restrictedAuth.post("/totp/recovery-codes", Bind(handler, &TotpHandler::RecoveryCodes));
}

}  // namespace qel::api
