#include <string>

#include "auth/auth_service.hpp"
#include "auth/password_hash.hpp"
#include "core/client_errors.hpp"
#if __has_include("model/customer_row.hpp")
#include "model/customer_row.hpp"
#else  // TEMPORARY until the customer row mapping lands
namespace qel::model {
inline constexpr std::string_view kCustomerColumns =
    "id, email, password, first_name, last_name, role, provider, provider_id, avatar_url, "
    "is_active, email_verified, email_verification_token, email_verification_expires, "
    "password_reset_token, password_reset_expires, last_password_reset_request, last_login_at, "
    "lang, created_at, updated_at, deleted_at";
inline Customer CustomerFromRow(const db::Row& r) {
  Customer c;
  c.ID = r.u64(0); c.Email = r.str(1); c.Password = r.str(2); c.FirstName = r.str(3);
  c.LastName = r.str(4); c.Role = r.str(5); c.Provider = r.str(6); c.ProviderID = r.str(7);
  c.AvatarURL = r.str(8); c.IsActive = r.boolean(9); c.EmailVerified = r.boolean(10);
  c.EmailVerificationToken = r.str(11); c.EmailVerificationExpires = r.optTime(12);
  c.PasswordResetToken = r.str(13); c.PasswordResetExpires = r.optTime(14);
  c.LastPasswordResetRequest = r.optTime(15); c.LastLoginAt = r.optTime(16); c.Lang = r.str(17);
  c.CreatedAt = r.time(18); c.UpdatedAt = r.time(19); c.DeletedAt = r.optTime(20);
  return c;
}
}  // namespace qel::model
#endif

namespace qel::auth {

Result<model::Customer> AuthService::findCustomerWhere(std::string_view condition,
                                                       const std::vector<db::Param>& params) {
  std::string sql = "SELECT ";
  sql += model::kCustomerColumns;
  sql += " FROM qel_customers WHERE (";
  sql += condition;
  sql += ") AND deleted_at IS NULL LIMIT 1";
  QEL_TRY(db::Row row, db_.queryOne(sql, params));
  return model::CustomerFromRow(row);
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
