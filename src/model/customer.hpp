// Customer: one account (table qel_customers). Never sent to clients; see UserSession.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/time.hpp"
#include "model/role.hpp"
#include "model/user_session.hpp"

namespace qel::model {

inline constexpr std::string_view kRoleUser = kRoleUserName;
inline constexpr std::string_view kRoleEditor = kRoleEditorName;
inline constexpr std::string_view kRoleAdmin = kRoleAdminName;
inline constexpr std::string_view kProviderLocal = "local";
inline constexpr std::string_view kProviderGoogle = "google";

struct Customer {
  std::uint64_t ID = 0;
  std::string Email;
  std::string Password;  // bcrypt hash; empty for Google-only accounts
  std::string FirstName;
  std::string LastName;
  std::string Role;      // default "user"
  std::string Provider;  // default "local"
  std::string ProviderID;
  std::string AvatarURL;
  bool IsActive = false;  // column default true (applied on insert when false)
  bool EmailVerified = false;
  std::string EmailVerificationToken;  // SHA-256 hex of the mailed token
  std::optional<Time> EmailVerificationExpires;
  std::string PasswordResetToken;  // SHA-256 hex of the mailed token
  std::optional<Time> PasswordResetExpires;
  std::optional<Time> LastPasswordResetRequest;
  std::optional<Time> LastLoginAt;
  std::string Lang;  // default "en"
  Time CreatedAt{};
  Time UpdatedAt{};
  std::optional<Time> DeletedAt;

  static constexpr std::string_view TableName() { return "qel_customers"; }
  bool IsAdmin() const { return Role == kRoleAdmin; }
  bool CanManageUsers() const { return Role == kRoleAdmin; }
  // Editors and administrators; an unknown stored role counts as "user".
  bool CanEditProducts() const { return model::CanEditProducts(EffectiveRole(Role)); }
  // "First Last" when either is set, else the e-mail address.
  std::string FullName() const;
  UserSession ToSession() const;
};

}  // namespace qel::model
