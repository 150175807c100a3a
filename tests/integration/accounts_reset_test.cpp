// Password reset against the real database and SMTP server: eligibility, the one-hour interval,
// the one-hour token, single use, and the sign-out of every session.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "auth/crypto.hpp"
#include "core/client_errors.hpp"
#include "support/accounts_env.hpp"
#include "support/test_db.hpp"

namespace qel {
namespace {

using std::chrono::hours;
using std::chrono::milliseconds;
using test::AccountsEnv;
using test::MailMode;

constexpr const char* kOldPassword = "OldPassword1";
// Has to satisfy the service's password rules, since several tests expect ResetPassword to accept
// it, and to differ from the old one so that a later Login shows which of the two is in force.
constexpr const char* kNewPassword = "NewPassword2";

class AccountsReset : public testing::DbTest {
 protected:
  // The reset token of the only (or latest) reset mail to `email`; "" when none arrived.
  static std::string mailedToken(AccountsEnv& env, const std::string& email, size_t count = 1) {
    auto mails = env.mailsTo(email, count);
    // With too few mails the caller gets an empty token to assert on; for a count of 1 or more
    // this also keeps back() off an empty list.
    if (mails.size() < count) return {};
    return AccountsEnv::TokenFromLink(mails.back(), "pl", "reset-password");
  }
};

TEST_F(AccountsReset, LinkResetsPasswordAndSignsOutEverywhere) {
  AccountsEnv env(db().pool());
  std::string email = AccountsEnv::UniqueEmail("reset");
  env.insertLocal(email, kOldPassword);
  auto first = RunSync(env.service().Login({email, kOldPassword}));
  // Two separate sessions, so the refresh checks below prove that a reset ends all of them and not
  // just the latest.
  auto second = RunSync(env.service().Login({email, kOldPassword}));
  ASSERT_TRUE(first && second);

  ASSERT_TRUE(RunSync(env.service().RequestPasswordReset(email)));
  std::string token = mailedToken(env, email);
  // A SHA-256 digest in hex is 64 characters too, so length alone cannot tell token from digest;
  // the comparison with Sha256Hex(token) below does.
  ASSERT_EQ(token.size(), 64u);
  auto pending = env.row(email);
  EXPECT_EQ(pending->PasswordResetToken, auth::Sha256Hex(token)) << "only the digest is stored";
  EXPECT_EQ(pending->PasswordResetExpires, env.now() + hours(1));
  EXPECT_EQ(pending->LastPasswordResetRequest, env.now());
  // The stored digest is not a token.
  EXPECT_TRUE(RunSync(env.service().ResetPassword(pending->PasswordResetToken, kNewPassword))
                  .error()
                  .is(ErrInvalidResetToken));

  // The failed attempt with the digest must not have used up the pending token, or this call would
  // be refused.
  ASSERT_TRUE(RunSync(env.service().ResetPassword(token, kNewPassword)));
  EXPECT_TRUE(
      RunSync(env.service().Login({email, kOldPassword})).error().is(ErrInvalidCredentials));
  EXPECT_TRUE(RunSync(env.service().RefreshToken(first->refreshToken)).error().is(ErrInvalidToken));
  EXPECT_TRUE(
      RunSync(env.service().RefreshToken(second->refreshToken)).error().is(ErrInvalidToken));
  // Access tokens already issued live on until their exp.
  EXPECT_TRUE(env.service().ValidateToken(first->response.AccessToken));

  auto done = env.row(email);
  EXPECT_EQ(done->PasswordResetToken, "");
  EXPECT_FALSE(done->PasswordResetExpires);
  EXPECT_EQ(done->LastPasswordResetRequest, env.now()) << "never cleared";
  EXPECT_TRUE(done->EmailVerified && done->IsActive);
  // The used token is reported as invalid rather than expired because the row no longer holds its
  // digest. The third password must not take effect, which the Login with kNewPassword confirms.
  EXPECT_TRUE(RunSync(env.service().ResetPassword(token, "ThirdPassword3"))
                  .error()
                  .is(ErrInvalidResetToken));
  EXPECT_TRUE(RunSync(env.service().Login({email, kNewPassword})));

  // A new request within the hour of the last link is still ignored.
  env.advance(milliseconds(59 * 60 * 1000));
  // An ignored request still reports success, so only the mail count reveals it: asking for two
  // mails with no wait returns just the first.
  ASSERT_TRUE(RunSync(env.service().RequestPasswordReset(email)));
  EXPECT_EQ(env.mailsTo(email, 2, milliseconds(0)).size(), 1u);
}

TEST_F(AccountsReset, OneLinkPerHour) {
  AccountsEnv env(db().pool());
  std::string email = AccountsEnv::UniqueEmail("interval");
  env.insertLocal(email, kOldPassword);
  ASSERT_TRUE(RunSync(env.service().RequestPasswordReset(email)));
  std::string first = mailedToken(env, email);
  ASSERT_FALSE(first.empty());

  // 3,599,999 ms after the first request the interval is still closed; the 1 ms added further down
  // makes it exactly 3,600,000 and opens it.
  env.advance(hours(1) - milliseconds(1));
  ASSERT_TRUE(RunSync(env.service().RequestPasswordReset(email)));
  EXPECT_EQ(env.mailsTo(email, 2, milliseconds(0)).size(), 1u);
  // An ignored request must also leave the pending token alone, so the link already mailed keeps
  // working.
  EXPECT_EQ(env.row(email)->PasswordResetToken, auth::Sha256Hex(first));

  // Exactly one hour after the last link: a new one, which replaces the old token.
  env.advance(milliseconds(1));
  ASSERT_TRUE(RunSync(env.service().RequestPasswordReset(email)));
  std::string second = mailedToken(env, email, 2);
  ASSERT_FALSE(second.empty());
  EXPECT_NE(second, first);
  // A row holds one digest at a time, so the replaced token matches nothing and is invalid, not
  // expired.
  EXPECT_TRUE(
      RunSync(env.service().ResetPassword(first, kNewPassword)).error().is(ErrInvalidResetToken));

  // The interval is kept in the row: moving the last request back opens it again.
  ASSERT_TRUE(db().pool().exec(
      "UPDATE qel_customers SET last_password_reset_request = ? WHERE email = ?",
      {env.now() - hours(2), email}));
  ASSERT_TRUE(RunSync(env.service().RequestPasswordReset(email)));
  EXPECT_EQ(env.mailsTo(email, 3).size(), 3u);
}

TEST_F(AccountsReset, TokenExpiresAfterOneHour) {
  AccountsEnv env(db().pool());
  std::string email = AccountsEnv::UniqueEmail("expiry");
  env.insertLocal(email, kOldPassword);
  ASSERT_TRUE(RunSync(env.service().RequestPasswordReset(email)));
  std::string token = mailedToken(env, email);

  env.advance(hours(1) + milliseconds(1));
  // The digest is still in the row, which is how an expired token can be told apart from an
  // unknown one.
  EXPECT_TRUE(
      RunSync(env.service().ResetPassword(token, kNewPassword)).error().is(ErrResetTokenExpired));
  EXPECT_FALSE(env.row(email)->PasswordResetToken.empty()) << "an expired token stays stored";
  EXPECT_TRUE(RunSync(env.service().Login({email, kOldPassword})));
}

TEST_F(AccountsReset, WeakPasswordLeavesTokenPending) {
  AccountsEnv env(db().pool());
  std::string email = AccountsEnv::UniqueEmail("weak");
  env.insertLocal(email, kOldPassword);
  ASSERT_TRUE(RunSync(env.service().RequestPasswordReset(email)));
  std::string token = mailedToken(env, email);
  // Mixed case and a digit like the accepted password, but only 7 characters. The refusal must
  // come without consuming the token, which the next call uses.
  EXPECT_TRUE(
      RunSync(env.service().ResetPassword(token, "short1A")).error().is(ErrInvalidPassword));
  EXPECT_TRUE(RunSync(env.service().ResetPassword(token, kNewPassword)));
}

TEST_F(AccountsReset, IneligibleAccountsGetNoLink) {
  AccountsEnv env(db().pool());
  struct Case {
    const char* name;
    // May be nullptr only where exists is false, because the loop executes it for every case that
    // has an account.
    const char* update;  // applied to the fresh verified local account; nullptr for none
    bool exists;
  };
  const Case cases[] = {
      {"unknown address", nullptr, false},
      {"inactive", "UPDATE qel_customers SET is_active = 0 WHERE email = ?", true},
      {"unverified", "UPDATE qel_customers SET email_verified = 0 WHERE email = ?", true},
      {"google account", "UPDATE qel_customers SET provider = 'google' WHERE email = ?", true},
      {"soft-deleted", "UPDATE qel_customers SET deleted_at = NOW(3) WHERE email = ?", true},
  };
  for (const auto& c : cases) {
    std::string email = AccountsEnv::UniqueEmail("inelig");
    if (c.exists) {
      env.insertLocal(email, kOldPassword);
      ASSERT_TRUE(db().pool().exec(c.update, {email})) << c.name;
    }
    // Success is expected even for the unknown address, so the answer does not reveal whether an
    // account exists.
    EXPECT_TRUE(RunSync(env.service().RequestPasswordReset(email))) << c.name;
    if (c.exists) {
      // The soft-deleted case is read back here too, so env.row() has to go on returning deleted
      // rows.
      auto stored = env.row(email);
      EXPECT_EQ(stored->PasswordResetToken, "") << c.name;
      EXPECT_FALSE(stored->LastPasswordResetRequest) << c.name;
    }
  }
  EXPECT_EQ(env.mailCount(), 0u);
}

// The column's collation takes these for the account's address; a reset link goes only to the
// exact address (ASCII case aside), so no look-alike request reaches the account.
TEST_F(AccountsReset, LookAlikesOfAnAddressGetNoLink) {
  AccountsEnv env(db().pool());
  std::string email = AccountsEnv::UniqueEmail("lookreset");  // "lookreset.<pid>.<n>@..."
  env.insertLocal(email, kOldPassword);
  // "lookreset" is 9 characters, so substr(9) keeps everything from the first dot on. The variants
  // are an accented first o, a zero-width space after "look" and a soft hyphen after "lookre".
  for (std::string lookAlike : {"l\u00F3okreset" + email.substr(9), "look\u200Breset" + email.substr(9),
                                "lookre\u00ADset" + email.substr(9)}) {
    EXPECT_TRUE(RunSync(env.service().RequestPasswordReset(lookAlike))) << lookAlike;
    EXPECT_EQ(env.row(email)->PasswordResetToken, "") << lookAlike;
  }
  EXPECT_EQ(env.mailCount(), 0u);
  // Shows that the account was eligible all along and that the look-alikes did not start its
  // one-hour interval: the clock has not moved, so a recorded request would make this one ignored.
  ASSERT_TRUE(RunSync(env.service().RequestPasswordReset("LOOKRESET" + email.substr(9))));
  EXPECT_NE(env.row(email)->PasswordResetToken, "");
}

TEST_F(AccountsReset, FlowWorksWithMailOffOrSmtpDown) {
  for (MailMode mode : {MailMode::kDisabled, MailMode::kServerDown}) {
    AccountsEnv env(db().pool(), mode);
    std::string email = AccountsEnv::UniqueEmail("nomail");
    env.insertLocal(email, kOldPassword);
    ASSERT_TRUE(RunSync(env.service().RequestPasswordReset(email)));
    auto stored = env.row(email);
    // The 64 characters are the stored digest. Token and request time are written whether or not
    // the mail goes out, so an undelivered link starts the one-hour interval as well.
    ASSERT_EQ(stored->PasswordResetToken.size(), 64u) << "the token is issued though not mailed";
    EXPECT_EQ(stored->LastPasswordResetRequest, env.now());
  }
}

}  // namespace
}  // namespace qel
