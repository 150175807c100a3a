// The role rule: which stored values grant what, and the administration's view of an account,
// which must never carry a secret.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <string>
#include <vector>

#include "model/account_view.hpp"
#include "model/customer.hpp"
#include "model/role.hpp"

namespace qel::model {
namespace {

// Runs stored role texts through the role rule and checks that the free functions, the customer's
// own methods and the session agree on the result. Two readings of a role name are kept apart: a
// stored value that is not an exact name counts as the plain user, while the same text given as
// input is refused. The last test builds an account with secrets in it and checks the
// administration's JSON for exact keys and for traces of those secrets.
TEST(RoleRule, StoredValuesAndWhatTheyGrant) {
  // Products and accounts are separate permissions: the editor has the first, the admin both. In
  // the last case the length of 6 keeps the zero byte in the string; a comparison that stopped at
  // that byte would take it for "admin".
  struct Case {
    std::string stored;
    Role effective;
    bool products, accounts;
  } cases[] = {
      {"user", Role::kUser, false, false},
      {"editor", Role::kEditor, true, false},
      {"admin", Role::kAdmin, true, true},
      // Anything else is the least privileged role, never a guess at what was meant.
      {"", Role::kUser, false, false},
      {"Admin", Role::kUser, false, false},
      {"ADMIN", Role::kUser, false, false},
      {"admin ", Role::kUser, false, false},
      {" editor", Role::kUser, false, false},
      {"superuser", Role::kUser, false, false},
      {std::string("admin\0", 6), Role::kUser, false, false},
  };
  for (const Case& c : cases) {
    // Adds the stored value to a failure message, as the checks below do not name their case.
    SCOPED_TRACE("stored \"" + c.stored + "\"");
    EXPECT_EQ(EffectiveRole(c.stored), c.effective);
    EXPECT_EQ(CanEditProducts(EffectiveRole(c.stored)), c.products);
    EXPECT_EQ(CanManageAccounts(EffectiveRole(c.stored)), c.accounts);
    Customer customer;
    customer.Role = c.stored;
    EXPECT_EQ(customer.CanEditProducts(), c.products);
    EXPECT_EQ(customer.CanManageUsers(), c.accounts);
    // The admin test and the account permission must agree, since no other role may manage
    // accounts.
    EXPECT_EQ(customer.IsAdmin(), c.accounts);
    // The session the front-end sees names the role the rule grants.
    EXPECT_EQ(customer.ToSession().Role, RoleName(c.effective));
  }
}

TEST(RoleRule, OnlyTheThreeExactNamesAreAcceptedAsInput) {
  for (Role r : {Role::kUser, Role::kEditor, Role::kAdmin}) {
    // Name and role must convert both ways without loss for the three roles.
    EXPECT_EQ(RoleFromName(RoleName(r)), r);
  }
  for (std::string_view bad : {"", "Admin", "admin ", "root", "users", "edit"}) {
    // Unknown input gives an empty result, so a caller can tell a wrong name from a real "user".
    // "users" and "edit" show that near matches do not count.
    EXPECT_FALSE(RoleFromName(bad)) << bad;
  }
}

TEST(AccountView, ShowsTheEffectiveRoleAndNoSecret) {
  Customer c;
  c.ID = 7;
  c.Email = "ann@example.com";
  c.Password = "$2b$10$secret-hash";
  // Not an exact role name, so the view must show "user", the role in effect, and not the stored
  // text.
  c.Role = "Admin";
  c.Provider = "local";
  c.IsActive = true;
  // Each secret has a text of its own, so the search below finds it under whatever key it might
  // appear.
  c.EmailVerificationToken = "verification-digest";
  c.PasswordResetToken = "reset-digest";
  c.ProviderID = "google-sub-123";
  c.CreatedAt = SystemNow();
  boost::json::object o = AccountViewJson(c).as_object();
  std::vector<std::string> keys;
  for (const auto& m : o) keys.emplace_back(m.key());
  // The full list is compared in order, so a member added to the view fails here until it is
  // listed.
  EXPECT_EQ(keys,
            (std::vector<std::string>{"id", "email", "first_name", "last_name", "role", "provider",
                                      "avatar_url", "is_active", "email_verified", "lang",
                                      "last_login_at", "created_at", "updated_at", "deleted_at"}));
  EXPECT_EQ(o.at("role"), "user");
  // A time that was never set is written as null and its key stays, unlike the optional times in
  // the language JSON, which are left out.
  EXPECT_TRUE(o.at("last_login_at").is_null());
  EXPECT_TRUE(o.at("deleted_at").is_null());
  std::string text = boost::json::serialize(o);
  for (std::string_view secret :
       {"secret-hash", "verification-digest", "reset-digest", "google-sub-123"}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
  }
}

}  // namespace
}  // namespace qel::model
