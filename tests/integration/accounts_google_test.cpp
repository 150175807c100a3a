// Google sign-in against the Google fake, the real database and the SMTP server: the three
// account paths, their notices, and profiles that must change nothing.
#include <gtest/gtest.h>

#include <string>

#include "core/client_errors.hpp"
#include "support/accounts_env.hpp"
#include "support/test_db.hpp"

namespace qel {
namespace {

using std::chrono::milliseconds;
using test::AccountsEnv;
using test::FakeGoogle;

// Exercises Google sign-in through the account service, with a fake Google, a real database and
// captured mail. Each test builds an AccountsEnv on the shared pool, signs in through the
// fixture's helper, then compares the returned result with the stored row and the admin's mailbox.
// The tests cover creating an account, finding it by Google id and linking a local one by e-mail,
// then the sign-ins that must be refused. Time comes from the environment's own clock, which lets
// login times be compared exactly.
constexpr milliseconds kNoWait{0};

class AccountsGoogle : public testing::DbTest {
 protected:
  // One sign-in with a fresh code for this profile.
  static Result<auth::TokenPair> signIn(AccountsEnv& env, const std::string& profile) {
    // The counter is shared by every test in the process, giving "4/0code-1", "4/0code-2" and so
    // on. The fake's codes are single-use, so a repeated sign-in needs a new one.
    static int n = 0;
    std::string code = "4/0code-" + std::to_string(++n);
    env.google().AddCode(code, profile);
    return RunSync(env.service().HandleGoogleCallback(code));
  }
  // Returns how many notices have arrived in total, not how many are new. An expected value of 0
  // means "do not wait", not "there should be none": after one earlier notice, adminNotices(env,
  // 0) returns 1. A positive value allows up to ten seconds for delivery.
  static size_t adminNotices(AccountsEnv& env, size_t expected) {
    return env.mailsTo(AccountsEnv::kAdminEmail, expected, expected ? milliseconds(10000) : kNoWait)
        .size();
  }
};

TEST_F(AccountsGoogle, CreatesThenFindsByGoogleID) {
  AccountsEnv env(db().pool());
  std::string email = AccountsEnv::UniqueEmail("gnew");
  auto pair = signIn(env, FakeGoogle::Profile("g-100", email, true, "Ala", "Kot", "pic-1"));
  ASSERT_TRUE(pair) << pair.error().text();
  EXPECT_EQ(pair->response.User.Email, email);
  EXPECT_EQ(pair->response.User.Lang, "en");
  EXPECT_TRUE(env.service().ValidateToken(pair->response.AccessToken));

  auto created = env.row(email);
  ASSERT_TRUE(created);
  EXPECT_EQ(created->Provider, "google");
  EXPECT_EQ(created->ProviderID, "g-100");
  EXPECT_EQ(created->AvatarURL, "pic-1");
  EXPECT_EQ(created->FirstName, "Ala");
  EXPECT_EQ(created->LastName, "Kot");
  EXPECT_EQ(created->Role, "user");
  EXPECT_EQ(created->Lang, "en");
  EXPECT_EQ(created->Password, "");
  EXPECT_TRUE(created->IsActive && created->EmailVerified);
  // Exact equality works because the service and the test read the same controlled clock.
  EXPECT_EQ(created->LastLoginAt, env.now());
  EXPECT_EQ(adminNotices(env, 1), 1u);
  // No password: password sign-in is refused whatever is presented.
  EXPECT_TRUE(RunSync(env.service().Login({email, ""})).error().is(ErrInvalidCredentials));

  // Second sign-in: found by Google id even with another e-mail; only the picture and the
  // login time change, and nobody is notified.
  env.advance(milliseconds(5000));
  auto again = signIn(env, FakeGoogle::Profile("g-100", "renamed." + email, true, "Other",
                                               "Name", "pic-2"));
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_EQ(again->response.User.Email, email);
  auto found = env.row(email);
  EXPECT_EQ(found->AvatarURL, "pic-2");
  EXPECT_EQ(found->FirstName, "Ala");
  EXPECT_EQ(found->LastLoginAt, env.now());
  // The new address must neither replace the stored one nor open a second account.
  EXPECT_FALSE(env.row("renamed." + email));
  EXPECT_EQ(adminNotices(env, 0), 1u);
}

TEST_F(AccountsGoogle, LinksVerifiedLocalAccountKeepingItsPassword) {
  AccountsEnv env(db().pool());
  std::string email = AccountsEnv::UniqueEmail("glink");
  // The row starts out verified, with the first name "Jan" and language "pl". These differ from
  // the Google profile, so the checks below can tell kept values from overwritten ones.
  env.insertLocal(email, "LocalPassword1", "pl");
  auto pair = signIn(env, FakeGoogle::Profile("g-200", email, true, "G", "User", "pic"));
  ASSERT_TRUE(pair) << pair.error().text();
  EXPECT_EQ(pair->response.User.Lang, "pl");
  EXPECT_EQ(pair->response.User.FirstName, "Jan") << "names stay as stored";

  auto linked = env.row(email);
  EXPECT_EQ(linked->Provider, "google");
  EXPECT_EQ(linked->ProviderID, "g-200");
  EXPECT_EQ(linked->AvatarURL, "pic");
  EXPECT_EQ(adminNotices(env, 0), 0u) << "it was verified already";
  // Linking a verified account adds a way in without removing the old one, even though the
  // provider is now "google".
  EXPECT_TRUE(RunSync(env.service().Login({email, "LocalPassword1"})));
  // A Google account gets no reset links.
  ASSERT_TRUE(RunSync(env.service().RequestPasswordReset(email)));
  // The request above reports success although no mail goes out, so its result does not reveal
  // that the account is skipped.
  EXPECT_EQ(env.mailsTo(email, 1, kNoWait).size(), 0u);
}

// The takeover: someone registers the owner's address with a password of their own; the owner
// later signs in with Google. Nothing the registrant set may survive the link.
TEST_F(AccountsGoogle, LinkingAnUnverifiedAccountDropsWhatItsRegistrantSet) {
  AccountsEnv env(db().pool());
  std::string email = AccountsEnv::UniqueEmail("gtakeover");
  model::RegisterRequest r{.Email = email,
                           .Password = "Attacker1234",
                           .ConfirmPassword = "Attacker1234",
                           .FirstName = "P",
                           .LastName = "R",
                           .Lang = "pl"};
  ASSERT_TRUE(RunSync(env.service().Register(r)));
  // The token is taken from the mail because the row holds just its digest, and it is taken before
  // linking so that the old link can be tried afterwards. If no mail arrives, at(0) throws and the
  // test fails here.
  std::string token =
      AccountsEnv::TokenFromLink(env.mailsTo(email, 1).at(0), "pl", "verify-email");
  ASSERT_FALSE(token.empty());

  ASSERT_TRUE(signIn(env, FakeGoogle::Profile("g-300", email, true, "P", "R", "")));
  auto linked = env.row(email);
  EXPECT_TRUE(linked->EmailVerified);
  EXPECT_EQ(linked->Provider, "google");
  // This is the opposite of linking a verified account, where the password is kept. What decides
  // is whether the address had been verified before the link.
  EXPECT_EQ(linked->Password, "") << "the registrant's password is gone";
  EXPECT_EQ(linked->EmailVerificationToken, "");
  EXPECT_FALSE(linked->EmailVerificationExpires);
  // Here the link is what verifies the address, so the admin hears of the account now. Linking an
  // already verified one sends nothing.
  EXPECT_EQ(adminNotices(env, 1), 1u);

  EXPECT_TRUE(
      RunSync(env.service().Login({email, "Attacker1234"})).error().is(ErrInvalidCredentials));
  EXPECT_TRUE(
      RunSync(env.service().CompleteRegistration({token})).error().is(ErrInvalidVerificationToken))
      << "the mailed link no longer signs anyone in";
  // The next sign-in finds it by id: no second notice.
  ASSERT_TRUE(signIn(env, FakeGoogle::Profile("g-300", email, true, "P", "R", "")));
  EXPECT_EQ(adminNotices(env, 0), 1u);
}

// A deactivated account stays deactivated whichever way Google finds it, and gets no tokens.
// Google vouches for an address; the column's collation would take look-alikes of a stored
// address (another accent, an invisible character) for it. None of them reaches the account:
// a visible variant is a taken address, an invisible or unnormalised one is refused outright.
// ASCII case is the same address.
TEST_F(AccountsGoogle, LookAlikesOfAStoredAddressNeverSignInAsItsAccount) {
  AccountsEnv env(db().pool());
  std::string rest = AccountsEnv::UniqueEmail("").substr(1);  // "<pid>.<n>@example.com"
  std::string email = "demo." + rest;
  model::Customer owner = env.insertLocal(email, "LocalPassword1");
  struct Case {
    std::string email;
    const ErrorValue* refusal;
  };
  const Case cases[] = {
      {"d\u00E9mo." + rest, &ErrEmailExists},                  // é, as one code point
      {"de\u0301mo." + rest, &ErrEmailCharactersNotAllowed},   // e and a combining accent
      {"de\u200Bmo." + rest, &ErrEmailCharactersNotAllowed},   // zero-width space
      {"de\u00ADmo." + rest, &ErrEmailCharactersNotAllowed},   // soft hyphen
      {"de\u202Emo." + rest, &ErrEmailCharactersNotAllowed},   // right-to-left override
  };
  int n = 0;
  for (const Case& c : cases) {
    auto pair = signIn(env, FakeGoogle::Profile("g-look-" + std::to_string(++n), c.email, true,
                                                "Eve", "Mallory", "pic"));
    ASSERT_FALSE(pair) << c.email << " signed in as " << pair->response.User.Email;
    EXPECT_TRUE(pair.error().is(*c.refusal)) << c.email << ": " << pair.error().text();
  }
  auto untouched = env.row(email);
  ASSERT_TRUE(untouched);
  EXPECT_EQ(untouched->ID, owner.ID);
  EXPECT_EQ(untouched->ProviderID, "");
  EXPECT_EQ(untouched->Provider, "local");
  EXPECT_FALSE(untouched->Password.empty());
  auto count = db().pool().queryOne("SELECT COUNT(*) FROM qel_customers WHERE provider_id LIKE 'g-look-%'");
  ASSERT_TRUE(count);
  EXPECT_EQ(count->u64(0), 0u) << "a look-alike account was created";

  auto sameAddress = signIn(env, FakeGoogle::Profile("g-owner", "DEMO." + rest, true, "D", "M", "p"));
  ASSERT_TRUE(sameAddress) << sameAddress.error().text();
  EXPECT_EQ(sameAddress->response.User.UserID, owner.ID);
  // From now on the subject finds the account, whatever address the profile shows.
  auto bySubject = signIn(env, FakeGoogle::Profile("g-owner", "d\u00E9mo." + rest, true, "D", "M", "p"));
  ASSERT_TRUE(bySubject) << bySubject.error().text();
  EXPECT_EQ(bySubject->response.User.UserID, owner.ID);
  // A new address in NFC with an accent is an address like any other.
  std::string zoe = "zo\u00EB." + rest;
  auto created = signIn(env, FakeGoogle::Profile("g-zoe", zoe, true, "Zo", "E", "p"));
  ASSERT_TRUE(created) << created.error().text();
  EXPECT_EQ(created->response.User.Email, zoe);
}

// A deactivated account stays deactivated whichever way Google finds it, and gets no tokens.
TEST_F(AccountsGoogle, ADeactivatedAccountStaysDeactivated) {
  AccountsEnv env(db().pool());
  // The last flag selects the lookup path. With linkedBefore the Google id is already stored and
  // the account is found by it; without it the account can be matched only by e-mail.
  struct Case {
    const char* name;
    bool verified;
    bool linkedBefore;
  } cases[] = {{"verified local", true, false},
               {"unverified local", false, false},
               {"already linked", true, true}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string email = AccountsEnv::UniqueEmail("goff");
    // A separate id per case, "g-off-1" to "g-off-3", keeps one case from finding the account
    // linked in another.
    std::string googleID = "g-off-" + std::to_string(++n);
    model::Customer local = env.insertLocal(email, "LocalPassword1");
    if (c.linkedBefore) {
      // This has to happen while the account is still active, since the deactivation below makes
      // sign-in fail.
      ASSERT_TRUE(signIn(env, FakeGoogle::Profile(googleID, email, true, "A", "B", "")));
    }
    // Written straight to the table, after any earlier sign-in, so that the row has exactly the
    // state the case names. The inserted account starts verified, which is why the flag is set
    // here as well.
    ASSERT_TRUE(db().pool().exec(
        "UPDATE qel_customers SET is_active = 0, email_verified = ? WHERE id = ?",
        {c.verified, local.ID}));
    // The earlier sign-in of the "already linked" case leaves a refresh token behind. Without this
    // delete the final count of zero would fail for a token issued before deactivation.
    ASSERT_TRUE(db().pool().exec("DELETE FROM qel_refresh_tokens WHERE customer_id = ?",
                                 {local.ID}));

    auto r = signIn(env, FakeGoogle::Profile(googleID, email, true, "A", "B", ""));
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is(ErrUserInactive)) << r.error().text();
    EXPECT_FALSE(env.row(email)->IsActive);
    auto tokens = db().pool().queryOne(
        "SELECT COUNT(*) FROM qel_refresh_tokens WHERE customer_id = ?", {local.ID});
    ASSERT_TRUE(tokens);
    EXPECT_EQ(tokens->u64(0), 0u) << "no refresh token for a deactivated account";
  }
}

TEST_F(AccountsGoogle, UnverifiedProfilesChangeNothing) {
  AccountsEnv env(db().pool());
  std::string existing = AccountsEnv::UniqueEmail("gunv");
  env.insertLocal(existing, "LocalPassword1");
  std::string fresh = AccountsEnv::UniqueEmail("gunvnew");
  // The first profile could link an existing account, the second could create one, and the third
  // shows that a missing verified_email counts as false.
  const std::string profiles[] = {
      FakeGoogle::Profile("g-400", existing, false, "A", "B", "pic"),
      FakeGoogle::Profile("g-401", fresh, false, "A", "B", "pic"),
      R"({"id":"g-402","email":")" + fresh + R"("})",  // no verified_email at all
  };
  for (const auto& p : profiles) {
    auto r = signIn(env, p);
    ASSERT_FALSE(r) << p;
    EXPECT_TRUE(r.error().is(ErrEmailNotVerified)) << r.error().text();
  }
  EXPECT_EQ(env.row(existing)->Provider, "local");
  EXPECT_EQ(env.row(existing)->AvatarURL, "");
  EXPECT_FALSE(env.row(fresh));
  // The count covers all mail of this environment, so neither the admin nor the address owner was
  // written to.
  EXPECT_EQ(env.mailCount(), 0u);
}

TEST_F(AccountsGoogle, FailuresOfGoogleAreInternalErrors) {
  AccountsEnv env(db().pool());
  auto unknownCode = RunSync(env.service().HandleGoogleCallback("never-issued"));
  ASSERT_FALSE(unknownCode);
  EXPECT_TRUE(unknownCode.error().text().starts_with("failed to exchange code: "))
      << unknownCode.error().text();
  // No client error is found in the chain, so the failure is internal and not something the user
  // can correct.
  EXPECT_EQ(FindClientError(unknownCode.error()), nullptr);

  // The code itself is valid here, so the exchange succeeds and the failure moves to the second
  // step, as the different prefix shows.
  auto garbage = signIn(env, "<html>not json</html>");
  ASSERT_FALSE(garbage);
  EXPECT_TRUE(garbage.error().text().starts_with("failed to fetch user info: "))
      << garbage.error().text();

  // Verified but without an id: it must not match accounts by an empty provider id.
  auto noID = signIn(env, R"({"email":"x@example.com","verified_email":true})");
  ASSERT_FALSE(noID);
  EXPECT_TRUE(noID.error().text().starts_with("failed to fetch user info: "));
  // A verified e-mail is not enough to create an account when the profile has no id.
  EXPECT_FALSE(env.row("x@example.com"));
}

TEST_F(AccountsGoogle, ConsentURLCarriesStateAndConfiguredEndpoint) {
  AccountsEnv env(db().pool());
  auto state = auth::AuthService::GenerateOAuthState();
  ASSERT_TRUE(state);
  // 32 hexadecimal digits carry 128 bits. Being plain hex, the state needs no URL escaping, which
  // lets the search below look for it unchanged.
  EXPECT_EQ(state->size(), 32u);
  EXPECT_EQ(state->find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(*state, *auth::AuthService::GenerateOAuthState());
  std::string url = env.service().GetGoogleAuthURL(*state);
  // The fake's base address at the front shows that the consent endpoint is read from the
  // configuration.
  EXPECT_TRUE(url.starts_with(env.google().baseURL() + "/o/oauth2/auth?")) << url;
  EXPECT_NE(url.find("state=" + *state), std::string::npos);
}

}  // namespace
}  // namespace qel
