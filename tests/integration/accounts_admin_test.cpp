// Account administration against the real database: the list and its literal text filter, the
// last-administrator rule under concurrency, the change history, token revocation that commits
// with the change or not at all, and soft deletion that a new registration cannot reach.
#include <gtest/gtest.h>

#include <barrier>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "auth/account_admin.hpp"
#include "auth/accounts_store.hpp"
#include "core/client_errors.hpp"
#include "model/customer_row.hpp"
#include "support/accounts_env.hpp"
#include "support/test_db.hpp"

namespace qel::auth {
namespace {

using model::Customer;
using model::Role;

// The defaults describe an active, verified local user, so a test names just the fields it cares
// about. The role is plain text, which lets a seed store values such as "Admin" or "superuser"
// beside the known names.
struct AccountSeed {
  std::string email;
  std::string role = "user";
  bool active = true;
  bool verified = true;
  std::string provider = "local";
  std::string first = "Jan", last = "Nowak";
};

// Every test starts from empty token, history and account tables, which is why the helpers may
// count whole tables and the tests may expect exact numbers. Seeding and counting mostly use plain
// SQL, so the results of AccountAdmin are checked against the rows themselves.
class AccountsAdmin : public testing::DbTest {
 protected:
  // A skip or fatal failure in the base SetUp returns from that function alone, so it has to be
  // checked here before the database is touched. Rows that refer to an account by id are removed
  // before the accounts.
  void SetUp() override {
    testing::DbTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(
        db().exec("DELETE FROM qel_refresh_tokens; DELETE FROM qel_customer_changes; "
                  "DELETE FROM qel_customers;"));
    accounts_ = std::make_unique<AccountAdmin>(db().pool());
  }

  // Stores the seed and returns the account with the id that later calls use, so Insert has to
  // fill in c.ID. A function that returns a value cannot use ASSERT: a failed insert is reported,
  // but the test runs on.
  Customer add(const AccountSeed& s) {
    Customer c;
    c.Email = s.email;
    // Accounts made here do not sign in with a password; the test that tries a password login
    // creates its account through AccountsEnv instead.
    c.Password = "$2b$04$not-a-real-hash-but-a-secret";
    c.FirstName = s.first;
    c.LastName = s.last;
    c.Role = s.role;
    c.Provider = s.provider;
    c.IsActive = true;
    c.EmailVerified = s.verified;
    EXPECT_TRUE(RunSync(auth::AccountsStore(db().pool()).Insert(c, SystemNow())));
    // The account is inserted active and switched off by direct SQL. This bypasses AccountAdmin,
    // so seeding an inactive account adds no history row and cannot upset a later changeRows()
    // check. The returned copy is updated to match the row.
    if (!s.active) {
      EXPECT_TRUE(db().pool().exec("UPDATE qel_customers SET is_active = 0 WHERE id = ?", {c.ID}));
      c.IsActive = false;
    }
    return c;
  }
  Customer admin(const std::string& email) { return add({.email = email, .role = "admin"}); }
  // The serial is static and keeps growing across calls and tests in the process, so a token hash
  // is not repeated even after its row was deleted: two tokens for account 7 may be "hash-7-1" and
  // "hash-7-2", and the next one ends in 3. An ASSERT that fails here ends this helper, not the
  // calling test.
  void addTokens(std::uint64_t id, int n) {
    static int serial = 0;
    for (int i = 0; i < n; ++i) {
      ASSERT_TRUE(db().pool().exec(
          "INSERT INTO qel_refresh_tokens (customer_id, token_hash, expires_at, created_at) "
          "VALUES (?, ?, NOW(3) + INTERVAL 1 DAY, NOW(3))",
          {id, "hash-" + std::to_string(id) + "-" + std::to_string(++serial)}));
    }
  }
  // Counts rows whatever their expiry, so a result of 0 means that revocation removed the rows
  // rather than marking them.
  std::uint64_t tokens(std::uint64_t id) {
    return db()
        .pool()
        .queryOne("SELECT COUNT(*) FROM qel_refresh_tokens WHERE customer_id = ?", {id})
        ->u64(0);
  }
  // Covers the history of all accounts. A test that makes several changes compares the count
  // before and after a step.
  std::uint64_t changeRows() {
    return db().pool().queryOne("SELECT COUNT(*) FROM qel_customer_changes")->u64(0);
  }
  // BINARY compares the role byte by byte, so an account spelled "Admin" is not counted even under
  // a case-insensitive collation. Inactive and soft-deleted administrators are left out too.
  std::uint64_t activeAdmins() {
    return db()
        .pool()
        .queryOne(
            "SELECT COUNT(*) FROM qel_customers WHERE BINARY role = 'admin' AND "
            "is_active = 1 AND deleted_at IS NULL")
        ->u64(0);
  }
  // An actor carries just an id and an e-mail, not a role or an active flag, so a test can act as
  // an account that has been deactivated since.
  static Actor as(const Customer& c) { return Actor{c.ID, c.Email}; }
  // Keeps the order of the page, so comparing the result checks the sorting as well as the
  // matches.
  static std::vector<std::string> emails(const Page<Customer>& p) {
    std::vector<std::string> out;
    for (const Customer& c : p.Items) out.push_back(c.Email);
    return out;
  }

  AccountAdmin& accounts() { return *accounts_; }
  std::unique_ptr<AccountAdmin> accounts_;
};

// The insertion order matters: the expected lists are newest first, the reverse of the calls
// below. The odd characters are placed so that a filter treating them as wildcards would return
// too many rows: "_" occurs in bob_1 alone, while "%" occurs in carl's address and in dora's last
// name.
TEST_F(AccountsAdmin, ListFiltersLiterallyAndCountsAllMatches) {
  add({.email = "ann@example.com", .role = "admin", .first = "Ann", .last = "Smith"});
  add({.email = "bob_1@example.com",
       .role = "editor",
       .provider = "google",
       .first = "Bob",
       .last = "Jones"});
  add({.email = "carl%x@example.com", .active = false});
  add({.email = "dora@example.com", .role = "Admin", .first = "Dora", .last = "100%"});
  add({.email = "eve@example.com", .role = "superuser"});
  add({.email = "frank@example.com", .verified = false});
  add({.email = "zed!@example.com"});
  // A deleted administrator would show up in the unfiltered list, the admin filter and the totals
  // if any of them forgot to leave out deleted rows.
  Customer gone = add({.email = "gone@example.com", .role = "admin"});
  ASSERT_TRUE(
      db().pool().exec("UPDATE qel_customers SET deleted_at = NOW(3) WHERE id = ?", {gone.ID}));

  struct Case {
    const char* name;
    AccountFilter filter;
    std::vector<std::string> want;  // newest first
  } cases[] = {
      {"everything but the deleted",
       {},
       {"zed!@example.com", "frank@example.com", "eve@example.com", "dora@example.com",
        "carl%x@example.com", "bob_1@example.com", "ann@example.com"}},
      {"underscore is literal", {.Text = "_"}, {"bob_1@example.com"}},
      {"percent is literal", {.Text = "%"}, {"dora@example.com", "carl%x@example.com"}},
      {"the escape character is literal", {.Text = "!"}, {"zed!@example.com"}},
      {"case-insensitive", {.Text = "ANN@"}, {"ann@example.com"}},
      {"first and last name together", {.Text = "bob jon"}, {"bob_1@example.com"}},
      {"no match", {.Text = "nobody"}, {}},
      {"admins by the exact name only", {.Role = Role::kAdmin}, {"ann@example.com"}},
      {"editors", {.Role = Role::kEditor}, {"bob_1@example.com"}},
      {"users include unknown roles",
       {.Role = Role::kUser},
       {"zed!@example.com", "frank@example.com", "eve@example.com", "dora@example.com",
        "carl%x@example.com"}},
      {"inactive", {.Active = false}, {"carl%x@example.com"}},
      {"unverified", {.Verified = false}, {"frank@example.com"}},
      {"provider", {.Provider = std::string("google")}, {"bob_1@example.com"}},
      {"combined",
       {.Text = "d", .Role = Role::kUser, .Active = true},
       {"zed!@example.com", "dora@example.com"}},
      {"oldest first",
       {.Order = AccountOrder::kOldest, .Limit = 2},
       {"ann@example.com", "bob_1@example.com"}},
      {"by e-mail",
       {.Order = AccountOrder::kEmail, .Limit = 3},
       {"ann@example.com", "bob_1@example.com", "carl%x@example.com"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto page = RunSync(accounts().List(c.filter));
    ASSERT_TRUE(page) << page.error().text();
    EXPECT_EQ(emails(*page), c.want);
    // Total counts every match while `want` holds one page, so the two agree only where the page
    // is not cut short. "Oldest first" with a limit of 2 expects two addresses although seven
    // accounts match.
    if (c.filter.Limit == kDefaultPageSize) {
      EXPECT_EQ(page->Total, c.want.size());
    }
  }

  // Newest first the list begins zed, frank, eve, dora; skipping two and taking two leaves eve and
  // dora.
  auto second = RunSync(accounts().List({.Limit = 2, .Offset = 2}));
  ASSERT_TRUE(second);
  EXPECT_EQ(emails(*second), (std::vector<std::string>{"eve@example.com", "dora@example.com"}));
  EXPECT_EQ(second->Total, 7u) << "the total counts every match, not the page";
  // An offset past the end is no error: the page is empty and the total is still 7.
  auto past = RunSync(accounts().List({.Offset = 100}));
  ASSERT_TRUE(past);
  EXPECT_TRUE(past->Items.empty());
  EXPECT_EQ(past->Total, 7u);
}

// The steps run on one account, each starting from the state the previous one left, so their order
// cannot be changed freely. A role change is expected to revoke tokens even when it is a
// promotion; activation and a change to the same value keep them.
TEST_F(AccountsAdmin, ChangesAreRecordedAndRevokeTokensWhereAccessShrinks) {
  Customer boss = admin("boss@example.com");
  Customer u = add({.email = "u@example.com"});
  Customer other = add({.email = "other@example.com"});
  addTokens(other.ID, 1);

  // `role` and `active` are the state expected after the step. `recorded` lists the field with its
  // old and new value in the order written, the reverse of how the history returns them.
  struct Step {
    const char* name;
    AccountPatch patch;
    std::string role;
    bool active;
    bool revokes;
    std::vector<std::pair<std::string, std::pair<std::string, std::string>>> recorded;
  } steps[] = {
      {"promote to editor",
       {.Role = Role::kEditor},
       "editor",
       true,
       true,
       {{"role", {"user", "editor"}}}},
      {"the same role again changes nothing", {.Role = Role::kEditor}, "editor", true, false, {}},
      {"deactivate",
       {.IsActive = false},
       "editor",
       false,
       true,
       {{"is_active", {"true", "false"}}}},
      {"activate", {.IsActive = true}, "editor", true, false, {{"is_active", {"false", "true"}}}},
      {"both at once",
       {.Role = Role::kUser, .IsActive = false},
       "user",
       false,
       true,
       {{"role", {"editor", "user"}}, {"is_active", {"true", "false"}}}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    // Fresh tokens for every step, removed again at its end, so that finding none after the update
    // can only be the work of this step.
    addTokens(u.ID, 2);
    std::uint64_t before = changeRows();
    auto changed = RunSync(accounts().Update(as(boss), u.ID, s.patch));
    ASSERT_TRUE(changed) << changed.error().text();
    EXPECT_EQ(changed->Role, s.role);
    EXPECT_EQ(changed->IsActive, s.active);
    auto stored = RunSync(accounts().Get(u.ID));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->Role, s.role);
    EXPECT_EQ(stored->IsActive, s.active);
    EXPECT_EQ(tokens(u.ID) == 0, s.revokes) << "every token at once, or none";
    EXPECT_EQ(changeRows() - before, s.recorded.size());
    auto history = RunSync(accounts().Changes(u.ID, 100, 0));
    ASSERT_TRUE(history);
    // For "both at once" the expected list is role, is_active: i = 0 reads Items[1] and i = 1
    // reads Items[0]. Entries of earlier steps lie behind these and are not looked at.
    for (size_t i = 0; i < s.recorded.size(); ++i) {
      // Newest first: the last field written comes first.
      const model::AccountChange& ch = history->Items.at(s.recorded.size() - 1 - i);
      EXPECT_EQ(ch.Field, s.recorded[i].first);
      EXPECT_EQ(ch.OldValue, s.recorded[i].second.first);
      EXPECT_EQ(ch.NewValue, s.recorded[i].second.second);
      EXPECT_EQ(ch.ActorID, boss.ID);
      EXPECT_EQ(ch.ActorEmail, "boss@example.com");
      EXPECT_EQ(ch.CustomerID, u.ID);
    }
    ASSERT_TRUE(db().pool().exec("DELETE FROM qel_refresh_tokens WHERE customer_id = ?", {u.ID}));
  }
  // This account got its token before the first step and was the target of none, so a revocation
  // that forgot to filter by customer would show here.
  EXPECT_EQ(tokens(other.ID), 1u) << "nobody else's tokens";

  // The steps recorded 1 + 0 + 1 + 1 + 2 = 5 changes. Newest first they are is_active, role,
  // is_active, is_active, role; a limit of 2 after skipping one gives the role change of the last
  // step and then the activation.
  auto history = RunSync(accounts().Changes(u.ID, 2, 1));
  ASSERT_TRUE(history);
  EXPECT_EQ(history->Total, 5u);
  ASSERT_EQ(history->Items.size(), 2u);
  EXPECT_EQ(history->Items[0].Field, "role");
  EXPECT_EQ(history->Items[1].Field, "is_active");
  // An id without an account is an error, not an empty history, and an update of it fails the same
  // way.
  EXPECT_TRUE(RunSync(accounts().Changes(u.ID + 1000, 20, 0)).error().is(ErrAccountNotFound));
  EXPECT_TRUE(RunSync(accounts().Update(as(boss), u.ID + 1000, {.Role = Role::kUser}))
                  .error()
                  .is(ErrAccountNotFound));
}

// In the table the actor changes their own account. The cases that expect ErrLastAdmin set
// ConfirmSelf, so that the missing confirmation cannot be the reason for the refusal.
TEST_F(AccountsAdmin, TheLastActiveAdministratorStays) {
  struct Case {
    const char* name;
    std::vector<AccountSeed> others;  // besides the actor, an active admin
    bool self;                 // the actor changes their own account (with confirm_self)
    AccountPatch patch;
    // True calls Delete instead of Update; of the patch, just ConfirmSelf is then used.
    bool remove;
    const ErrorValue* error;  // nullptr: allowed
  } cases[] = {
      {"demote oneself, alone",
       {},
       true,
       {.Role = Role::kEditor, .ConfirmSelf = true},
       false,
       &ErrLastAdmin},
      {"deactivate oneself, alone",
       {},
       true,
       {.IsActive = false, .ConfirmSelf = true},
       false,
       &ErrLastAdmin},
      {"delete oneself, alone", {}, true, {.ConfirmSelf = true}, true, &ErrLastAdmin},
      {"an inactive admin does not count",
       {{.email = "off@example.com", .role = "admin", .active = false}},
       true,
       {.Role = Role::kUser, .ConfirmSelf = true},
       false,
       &ErrLastAdmin},
      {"a differently spelled admin does not count",
       {{.email = "caps@example.com", .role = "Admin"}},
       true,
       {.Role = Role::kUser, .ConfirmSelf = true},
       false,
       &ErrLastAdmin},
      {"without confirm_self, even with another admin",
       {{.email = "second@example.com", .role = "admin"}},
       true,
       {.Role = Role::kEditor},
       false,
       &ErrSelfChangeUnconfirmed},
      {"deleting oneself without confirm_self",
       {{.email = "second@example.com", .role = "admin"}},
       true,
       {},
       true,
       &ErrSelfChangeUnconfirmed},
      {"with confirm_self and another admin",
       {{.email = "second@example.com", .role = "admin"}},
       true,
       {.Role = Role::kEditor, .ConfirmSelf = true},
       false,
       nullptr},
      {"a change that keeps one's access needs no confirmation",
       {},
       true,
       {.IsActive = true},
       false,
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Leftover administrators from the previous case would change the answer, and leftover history
    // would break the check that a refusal records nothing.
    ASSERT_TRUE(
        db().exec("DELETE FROM qel_refresh_tokens; DELETE FROM qel_customer_changes; "
                  "DELETE FROM qel_customers;"));
    Customer actor = admin("actor@example.com");
    for (const AccountSeed& s : c.others) add(s);
    addTokens(actor.ID, 1);
    auto r = c.remove ? RunSync(accounts().Delete(as(actor), actor.ID, c.patch.ConfirmSelf))
                      : RunSync(accounts().Update(as(actor), actor.ID, c.patch));
    // A refusal has to leave the role, the active flag, the token and the empty history as they
    // were, so a check made after a partial write would be caught.
    if (c.error) {
      ASSERT_FALSE(r);
      EXPECT_TRUE(r.error().is(*c.error)) << r.error().text();
      EXPECT_EQ(RunSync(accounts().Get(actor.ID))->Role, "admin") << "nothing changed";
      EXPECT_TRUE(RunSync(accounts().Get(actor.ID))->IsActive);
      EXPECT_EQ(tokens(actor.ID), 1u);
      EXPECT_EQ(changeRows(), 0u);
    } else {
      EXPECT_TRUE(r) << r.error().text();
    }
  }

  // Another administrator may demote an admin as long as one active admin remains.
  ASSERT_TRUE(db().exec("DELETE FROM qel_customers;"));
  Customer a = admin("a@example.com");
  Customer b = admin("b@example.com");
  // With b deactivated, a is the last active administrator. The second call targets a from another
  // account, so the rule has to protect the target and not just people changing themselves.
  EXPECT_TRUE(RunSync(accounts().Update(as(a), b.ID, {.IsActive = false})));
  EXPECT_TRUE(
      RunSync(accounts().Update(as(b), a.ID, {.Role = Role::kUser})).error().is(ErrLastAdmin))
      << "the actor's own (deactivated) account is not asked, the target is the last admin";
}

// Two administrators demote each other at the same moment, many times over: the locks must
// make one of them wait and then see that the other is the last one.
TEST_F(AccountsAdmin, ConcurrentDemotionsOfTheLastTwoAdminsLeaveOne) {
  // Even rounds demote and odd rounds deactivate, so both ways of losing an administrator meet the
  // race.
  for (int round = 0; round < 15; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(db().exec("DELETE FROM qel_customer_changes; DELETE FROM qel_customers;"));
    Customer a = admin("a@example.com");
    Customer b = admin("b@example.com");
    // Holds both threads until the second has arrived. Without it one update could finish before
    // the other thread had started, and the locks would not be tried.
    std::barrier start(2);
    // Both start as failures because a Result needs a value before its thread assigns one. Each
    // thread writes its own variable, and they are read after the joins.
    Result<Customer> ra = Fail(Error("not run")), rb = Fail(Error("not run"));
    bool deactivate = round % 2 == 1;
    auto patch = [&] {
      return deactivate ? AccountPatch{.IsActive = false} : AccountPatch{.Role = Role::kEditor};
    };
    std::thread ta([&] {
      start.arrive_and_wait();
      ra = RunSync(accounts().Update(as(a), b.ID, patch()));
    });
    std::thread tb([&] {
      start.arrive_and_wait();
      rb = RunSync(accounts().Update(as(b), a.ID, patch()));
    });
    ta.join();
    tb.join();
    EXPECT_NE(ra.has_value(), rb.has_value()) << "exactly one of them succeeds";
    // Picks the one that failed. Had both succeeded, this would be a success, so the check below
    // keeps error() from being called on it.
    const Result<Customer>& refused = ra ? rb : ra;
    if (!refused) {
      EXPECT_TRUE(refused.error().is(ErrLastAdmin)) << refused.error().text();
    }
    EXPECT_EQ(activeAdmins(), 1u);
    // One row for the winner: the refused update must not leave its history behind.
    EXPECT_EQ(changeRows(), 1u);
  }
}

// Moving the history table away makes the history write fail in the middle of an update that would
// also change the role, deactivate the account and revoke its tokens. None of these may remain.
TEST_F(AccountsAdmin, AChangeItsHistoryAndTheRevocationCommitTogether) {
  Customer boss = admin("boss@example.com");
  Customer u = add({.email = "u@example.com"});
  addTokens(u.ID, 2);
  ASSERT_TRUE(db().exec("RENAME TABLE qel_customer_changes TO qel_customer_changes_away"));
  auto r = RunSync(accounts().Update(as(boss), u.ID, {.Role = Role::kEditor, .IsActive = false}));
  // The table is put back before the result is checked: an ASSERT that failed earlier would end
  // the test and leave the following ones without it.
  ASSERT_TRUE(db().exec("RENAME TABLE qel_customer_changes_away TO qel_customer_changes"));
  ASSERT_FALSE(r);
  EXPECT_EQ(FindClientError(r.error()), nullptr) << "an internal error: " << r.error().text();
  auto stored = RunSync(accounts().Get(u.ID));
  EXPECT_EQ(stored->Role, "user");
  EXPECT_TRUE(stored->IsActive);
  EXPECT_EQ(tokens(u.ID), 2u);
}

TEST_F(AccountsAdmin, MakeAdminPromotesAndActivatesByEmail) {
  Customer u = add({.email = "First.Admin@example.com", .active = false});
  addTokens(u.ID, 1);
  EXPECT_TRUE(
      RunSync(accounts().MakeAdmin("nobody@example.com", false)).error().is(ErrAccountNotFound));
  // Look-alikes the column's collation matches are other addresses, never this account.
  for (const char* lookAlike : {"fírst.admin@example.com", "first.ad\u00ADmin@example.com",
                                "first\u200B.admin@example.com"}) {
    // Passing true permits unverified accounts, so the refusal rests on the address alone.
    EXPECT_TRUE(RunSync(accounts().MakeAdmin(lookAlike, true)).error().is(ErrAccountNotFound))
        << lookAlike;
  }
  EXPECT_EQ(activeAdmins(), 0u);
  // ASCII case aside, the exact address.
  auto made = RunSync(accounts().MakeAdmin("first.admin@example.com", false));
  ASSERT_TRUE(made) << made.error().text();
  EXPECT_EQ(made->Role, "admin");
  EXPECT_TRUE(made->IsActive);
  EXPECT_EQ(activeAdmins(), 1u);
  EXPECT_EQ(tokens(u.ID), 0u);
  auto history = RunSync(accounts().Changes(u.ID, 20, 0));
  ASSERT_TRUE(history);
  // The account was an inactive user, so the promotion records two changes, one for the role and
  // one for the active flag.
  ASSERT_EQ(history->Items.size(), 2u);
  for (const model::AccountChange& ch : history->Items) {
    // No account stands behind this change, so the actor id is empty and the word "operator" takes
    // the place of an e-mail.
    EXPECT_FALSE(ch.ActorID);
    EXPECT_EQ(ch.ActorEmail, "operator");
  }
  // Again: nothing left to change, nothing recorded.
  ASSERT_TRUE(RunSync(accounts().MakeAdmin("first.admin@example.com", false)));
  EXPECT_EQ(RunSync(accounts().Changes(u.ID, 20, 0))->Total, 2u);
}

// Whoever registered an address that was never confirmed may not own it: the operator says
// so explicitly.
TEST_F(AccountsAdmin, MakeAdminRefusesAnUnverifiedAddressUnlessAllowed) {
  Customer u = add({.email = "unconfirmed@example.com", .verified = false});
  // The second argument says whether an unverified address is acceptable. The same call is made
  // with false and then with true, and the refused one must leave neither a new role nor a history
  // row.
  auto refused = RunSync(accounts().MakeAdmin("unconfirmed@example.com", false));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is(auth::ErrAccountUnverified)) << refused.error().text();
  EXPECT_EQ(RunSync(accounts().Get(u.ID))->Role, "user");
  EXPECT_EQ(RunSync(accounts().Changes(u.ID, 20, 0))->Total, 0u);
  auto made = RunSync(accounts().MakeAdmin("unconfirmed@example.com", true));
  ASSERT_TRUE(made) << made.error().text();
  EXPECT_EQ(made->Role, "admin");
}

// A deleted account keeps its row but lets go of its address: a new registration, or a Google
// sign-in with the same address and Google id, makes a new account and never reaches the old.
TEST_F(AccountsAdmin, SoftDeletionFreesTheAddressWithoutReviving) {
  test::AccountsEnv env(db().pool());
  Customer boss = admin("boss@example.com");
  std::string email = test::AccountsEnv::UniqueEmail("deleted");
  // The login after the deletion repeats this address and password, so it is refused although the
  // credentials are the ones the account was created with.
  Customer old = env.insertLocal(email, "OldPassword123");
  // The editor role makes the later check meaningful: an account revived or copied from this one
  // would not come back as a plain user.
  ASSERT_TRUE(db().pool().exec(
      "UPDATE qel_customers SET role = 'editor', provider = 'google', provider_id = 'g-del' "
      "WHERE id = ?",
      {old.ID}));
  addTokens(old.ID, 2);

  auto deleted = RunSync(accounts().Delete(as(boss), old.ID, false));
  ASSERT_TRUE(deleted) << deleted.error().text();
  EXPECT_TRUE(deleted->DeletedAt);
  // The address is rewritten, which frees the original for a new registration. For id 12 it begins
  // with "deleted-12-", so the id keeps deleted accounts apart, and .invalid is a reserved domain
  // that can receive no mail.
  EXPECT_TRUE(deleted->Email.starts_with("deleted-" + std::to_string(old.ID) + "-"));
  EXPECT_TRUE(deleted->Email.ends_with("@deleted.invalid"));
  EXPECT_EQ(tokens(old.ID), 0u);
  EXPECT_TRUE(RunSync(accounts().Get(old.ID)).error().is(ErrAccountNotFound));
  EXPECT_TRUE(RunSync(accounts().Delete(as(boss), old.ID, false)).error().is(ErrAccountNotFound));
  // The rewritten address contains the searched word, so an empty list shows that deleted rows are
  // hidden and not merely that the text failed to match.
  EXPECT_TRUE(emails(*RunSync(accounts().List({.Text = "deleted"}))).empty());
  auto history = RunSync(accounts().Changes(old.ID, 20, 0));
  ASSERT_TRUE(history) << "the history of a deleted account stays readable";
  // Deletion records two changes, the e-mail last and therefore first here. Its old value keeps
  // the original address, which the account row no longer holds.
  ASSERT_EQ(history->Items.size(), 2u);
  EXPECT_EQ(history->Items[0].Field, "email");
  EXPECT_EQ(history->Items[0].OldValue, email);
  EXPECT_EQ(history->Items[1].Field, "deleted");

  EXPECT_TRUE(
      RunSync(env.service().Login({email, "OldPassword123"})).error().is(ErrInvalidCredentials));
  model::RegisterRequest again{.Email = email,
                               .Password = "NewPassword123",
                               .ConfirmPassword = "NewPassword123",
                               .FirstName = "New",
                               .LastName = "Person"};
  ASSERT_TRUE(RunSync(env.service().Register(again)));
  auto fresh = env.row(email);
  ASSERT_TRUE(fresh);
  EXPECT_NE(fresh->ID, old.ID);
  EXPECT_EQ(fresh->Role, "user") << "nothing of the old account carries over";

  // The second half tests the Google id by itself: the profile carries the id of the deleted
  // account with a new address, so only the id could lead back to the old row.
  std::string googleEmail = test::AccountsEnv::UniqueEmail("deleted-google");
  ASSERT_TRUE(db().pool().exec(
      "UPDATE qel_customers SET provider_id = 'g-del2', provider = 'google' WHERE id = ?",
      {boss.ID}));
  // The second administrator is created before Delete runs. Without one, boss would be the last
  // active administrator and could not be deleted; acting as another account also avoids the
  // self-confirmation.
  ASSERT_TRUE(RunSync(accounts().Delete(as(admin("boss2@example.com")), boss.ID, false)));
  env.google().AddCode("code-del",
                       test::FakeGoogle::Profile("g-del2", googleEmail, true, "G", "U", ""));
  auto signedIn = RunSync(env.service().HandleGoogleCallback("code-del"));
  ASSERT_TRUE(signedIn) << signedIn.error().text();
  EXPECT_NE(signedIn->response.User.UserID, boss.ID);
  // The deleted account was an administrator, so a plain user here shows that its role was not
  // inherited through the Google id.
  EXPECT_EQ(signedIn->response.User.Role, "user");
}

}  // namespace
}  // namespace qel::auth
