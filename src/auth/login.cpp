#include <string>

#include "auth/auth_service.hpp"
#include "auth/password_hash.hpp"
#include "core/client_errors.hpp"
#include "model/customer_row.hpp"

namespace qel::auth {

Result<model::Customer> AuthService::findCustomerWhere(std::string_view condition,
                                                       const std::vector<db::Param>& params) {
  return model::FindCustomer(db_, condition, params);
}

Result<model::Customer> AuthService::findCustomerByEmail(std::string_view email) {
  return findCustomerWhere("email = ?", {std::string(email)});
}

Result<model::Customer> AuthService::findCustomerByID(std::uint64_t id) {
  return findCustomerWhere("id = ?", {id});
}

void AuthService::recordLogin(model::Customer& customer) {
  Time now = clock_();
  customer.LastLoginAt = now;
  customer.UpdatedAt = now;
  (void)db_.exec("UPDATE qel_customers SET last_login_at = ?, updated_at = ? WHERE id = ?",
                 {now, now, customer.ID});
}

Result<TokenPair> AuthService::Login(const model::LoginRequest& req) {
  auto customer = findCustomerByEmail(req.Email);
  if (!customer) {
    if (customer.error().is(db::ErrRecordNotFound)) return Fail(ErrInvalidCredentials);
    return Fail(wrap("database error", customer.error()));
  }
  // Reported before the password is compared, whatever password was sent.
  if (!customer->IsActive) return Fail(ErrUserInactive);
  if (!customer->EmailVerified) return Fail(ErrEmailNotVerified);
  if (!CheckPassword(customer->Password, req.Password)) return Fail(ErrInvalidCredentials);
  recordLogin(*customer);
  return issueTokenPair(*customer);
}

Result<model::Customer> AuthService::GetUserByID(std::uint64_t id) {
  auto customer = findCustomerByID(id);
  if (!customer) {
    if (customer.error().is(db::ErrRecordNotFound)) return Fail(ErrUserNotFound);
    return Fail(wrap("database error", customer.error()));
  }
  return customer;
}

}  // namespace qel::auth
