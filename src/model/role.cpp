/*
 * Converts between stored role names and Role values and answers what a role permits. Permissions
 * are decided on the enum, so a stored text passes through EffectiveRole first.
 */
#include "model/role.hpp"

namespace qel::model {

Role EffectiveRole(std::string_view stored) { return RoleFromName(stored).value_or(Role::kUser); }

std::optional<Role> RoleFromName(std::string_view name) {
  if (name == kRoleUserName) return Role::kUser;
  if (name == kRoleEditorName) return Role::kEditor;
  if (name == kRoleAdminName) return Role::kAdmin;
  return std::nullopt;
}

std::string_view RoleName(Role role) {
  switch (role) {
    case Role::kEditor:
      return kRoleEditorName;
    case Role::kAdmin:
      return kRoleAdminName;
    // kUser shares the final return, which also covers a value outside the enumerators.
    case Role::kUser:
      break;
  }
  return kRoleUserName;
}

bool CanEditProducts(Role role) { return role == Role::kEditor || role == Role::kAdmin; }

bool CanManageAccounts(Role role) { return role == Role::kAdmin; }

}  // namespace qel::model
