#include <string>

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

bool passwordMatches(std::string_view storedHash, std::string_view password) {
  if (!storedHash.starts_with("$2")) {  // no password (a Google-only account) or no bcrypt hash
    (void)CheckPassword(kDummyHash, password);
    return false;
  }
  return CheckPassword(storedHash, password);
}

}  // namespace

void AuthService::recordLogin(model::Customer& customer) {
  Time now = clock_();
  customer.LastLoginAt = now;
  customer.UpdatedAt = now;
  (void)accounts_.RecordLogin(customer.ID, now);
}

Result<TokenPair> AuthService::Login(const model::LoginRequest& req) {
  auto customer = accounts_.FindByEmail(req.Email);
  if (!customer) {
    if (!customer.error().is(db::ErrRecordNotFound)) {
      return Fail(wrap("database error", customer.error()));
    }
    (void)passwordMatches("", req.Password);
    return Fail(ErrInvalidCredentials);
  }
  // Reported before the password is compared, whatever password was sent.
  if (!customer->IsActive) return Fail(ErrUserInactive);
  if (!customer->EmailVerified) return Fail(ErrEmailNotVerified);
  if (!passwordMatches(customer->Password, req.Password)) return Fail(ErrInvalidCredentials);
  recordLogin(*customer);
  return issueTokenPair(*customer);
}

Result<model::Customer> AuthService::GetUserByID(std::uint64_t id) {
  auto customer = accounts_.FindByID(id);
  if (!customer) {
    if (customer.error().is(db::ErrRecordNotFound)) return Fail(ErrUserNotFound);
    return Fail(wrap("database error", customer.error()));
  }
  return customer;
}

}  // namespace qel::auth
