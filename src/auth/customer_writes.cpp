// Inserting a new account, shared by registration and the first Google sign-in.
#include "auth/auth_service.hpp"

namespace qel::auth {

Result<void> AuthService::insertCustomer(model::Customer& customer) {
  // Column defaults of qel_customers for fields still at their zero value.
  if (customer.Role.empty()) customer.Role = model::kRoleUser;
  if (customer.Provider.empty()) customer.Provider = model::kProviderLocal;
  if (customer.Lang.empty()) customer.Lang = "en";
  customer.IsActive = true;  // the column default; no flow creates an inactive account
  Time now = clock_();
  customer.CreatedAt = now;
  customer.UpdatedAt = now;
  QEL_TRY(db::ExecResult r,
          db_.exec("INSERT INTO qel_customers (email, password, first_name, last_name, role, "
                   "provider, provider_id, avatar_url, is_active, email_verified, "
                   "email_verification_token, email_verification_expires, password_reset_token, "
                   "lang, created_at, updated_at) "
                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                   {customer.Email, customer.Password, customer.FirstName, customer.LastName,
                    customer.Role, customer.Provider, customer.ProviderID, customer.AvatarURL,
                    customer.IsActive, customer.EmailVerified, customer.EmailVerificationToken,
                    customer.EmailVerificationExpires, customer.PasswordResetToken,
                    customer.Lang, now, now}));
  customer.ID = r.insertId;
  return {};
}

}  // namespace qel::auth
