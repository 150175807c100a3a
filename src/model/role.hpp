// Roles of an account and what each may do. The stored text is read exactly; anything that is
// not one of the three names counts as the least privileged role.
#pragma once

#include <optional>
#include <string_view>

namespace qel::model {

enum class Role { kUser, kEditor, kAdmin };

inline constexpr std::string_view kRoleUserName = "user";
inline constexpr std::string_view kRoleEditorName = "editor";
inline constexpr std::string_view kRoleAdminName = "admin";

// The role a stored value grants: exact names only; unknown, empty or differently spelled
// values ("Admin", "admin ") are kUser.
Role EffectiveRole(std::string_view stored);
// The role an administrator asked for: exact names only, nullopt for anything else.
std::optional<Role> RoleFromName(std::string_view name);
std::string_view RoleName(Role role);

// Editors and administrators read, save and translate the shop's product texts.
bool CanEditProducts(Role role);
// Only administrators administer accounts.
bool CanManageAccounts(Role role);

}  // namespace qel::model
