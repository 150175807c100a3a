#include <string>
#include <utility>

#include "auth/auth_service.hpp"
#include "auth/password_hash.hpp"
#include "core/client_errors.hpp"

namespace qel::auth {
namespace {

// A bcrypt hash at the cost of real ones, of a password nobody has. Comparing against it costs
// what a real comparison costs, so the answer's timing does not tell whether an account (with
// a password) exists for the address.
constexpr std::string_view kDummyHash =
    "$2b$10$ADezmQ2pfBVlQRDwHQuGvuWkD.kf2zVdFpfrBLUKh3RgSwKd9S0BC";

bool matchesOrDummy(std::string_view storedHash, std::string_view password) {
  if (!storedHash.starts_with("$2")) {  // no password (a Google-only account) or no bcrypt hash
    (void)CheckPassword(kDummyHash, password);
    return false;
  }
  return CheckPassword(storedHash, password);
}

}  // namespace

Task<Result<std::string>> AuthService::hashPassword(std::string password) {
  co_return co_await lanes_.bcrypt.run([&] { return HashPassword(password, kBcryptCost); });
}

Task<Result<bool>> AuthService::passwordMatches(std::string storedHash, std::string password) {
  co_return co_await lanes_.bcrypt.run(
      [&]() -> Result<bool> { return matchesOrDummy(storedHash, password); });
}

Task<void> AuthService::recordLogin(model::Customer& customer) {
  Time now = clock_();
  customer.LastLoginAt = now;
  customer.UpdatedAt = now;
  (void)co_await accounts_.RecordLogin(customer.ID, now);
}

Task<Result<TokenPair>> AuthService::Login(model::LoginRequest req) {
  auto customer = co_await accounts_.FindByEmail(req.Email);
  if (!customer) {
    if (!customer.error().is(db::ErrRecordNotFound)) {
      co_return Fail(wrap("database error", customer.error()));
    }
    // Compared all the same, on the same lane: neither the time nor a busy answer tells that
    // the address has no account.
    QEL_CO_TRY_VOID(co_await passwordMatches("", req.Password));
    co_return Fail(ErrInvalidCredentials);
  }
  // Reported before the password is compared, whatever password was sent.
  if (!customer->IsActive) co_return Fail(ErrUserInactive);
  if (!customer->EmailVerified) co_return Fail(ErrEmailNotVerified);
  QEL_CO_TRY(bool matches, co_await passwordMatches(customer->Password, req.Password));
  if (!matches) co_return Fail(ErrInvalidCredentials);
  // The second factor is asked for only after a right password, so a wrong one takes the
  // same path, and the same time, with or without it (totp_sign_in.cpp).
  QEL_CO_TRY(auto pending, co_await secondFactorChallenge(*customer));
  if (pending) co_return std::move(*pending);
  co_await recordLogin(*customer);
  co_return co_await issueTokenPair(*customer);
}

Task<Result<model::Customer>> AuthService::GetUserByID(std::uint64_t id) {
  auto customer = co_await accounts_.FindByID(id);
  if (!customer) {
    if (customer.error().is(db::ErrRecordNotFound)) co_return Fail(ErrUserNotFound);
    co_return Fail(wrap("database error", customer.error()));
  }
  co_return customer;
}

}  // namespace qel::auth
