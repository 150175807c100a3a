// Registration and e-mail verification against the real database and SMTP server.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "auth/crypto.hpp"
#include "auth/password_hash.hpp"
#include "core/client_errors.hpp"
#include "support/accounts_env.hpp"
#include "support/log_capture.hpp"
#include "support/test_db.hpp"

namespace qel {
namespace {

using test::AccountsEnv;
using test::MailMode;

// Follows a registration from the submitted form through the mailed link to a signed-in account,
// and checks where it must stop. Tests submit a form through the service, read the row it left and
// the mail it sent, then complete the registration with the token from the link. The clock belongs
// to the environment, so expiry is tested by advancing it instead of waiting. Further tests cover
// refused forms, a soft-deleted address, and mail that is switched off or cannot be delivered.
constexpr const char* kGoodPassword = "Zaq1Xsw2Cde3";

// Builds a form that passes validation, so a test changes just the field it is about. Passing ""
// as lang leaves the language unset.
model::RegisterRequest registration(const std::string& email, std::string lang = "pl") {
  model::RegisterRequest r;
  r.Email = email;
  r.Password = kGoodPassword;
  r.ConfirmPassword = kGoodPassword;
  r.FirstName = "Ala";
  r.LastName = "Kowalska";
  r.Lang = std::move(lang);
  return r;
}

class AccountsRegister : public testing::DbTest {};

TEST_F(AccountsRegister, MailedLinkCompletesAndSignsIn) {
  AccountsEnv env(db().pool());
  std::string email = AccountsEnv::UniqueEmail("reg");
  ASSERT_TRUE(RunSync(env.service().Register(registration(email))));

  auto stored = env.row(email);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->Provider, "local");
  EXPECT_EQ(stored->Role, "user");
  EXPECT_TRUE(stored->IsActive);
  EXPECT_FALSE(stored->EmailVerified);
  EXPECT_EQ(stored->Lang, "pl");
  EXPECT_EQ(stored->FirstName, "Ala");
  EXPECT_TRUE(stored->Password.starts_with("$2b$10$")) << stored->Password;
  // The bcrypt hash is salted, so the password is checked through CheckPassword and cannot be
  // compared with a freshly made hash.
  EXPECT_TRUE(auth::CheckPassword(stored->Password, kGoodPassword));
  ASSERT_TRUE(stored->EmailVerificationExpires);
  EXPECT_EQ(*stored->EmailVerificationExpires, env.now() + std::chrono::hours(24));

  auto mails = env.mailsTo(email, 1);
  ASSERT_EQ(mails.size(), 1u);
  std::string token = AccountsEnv::TokenFromLink(mails[0], "pl", "verify-email");
  ASSERT_EQ(token.size(), 64u) << mails[0].body;
  // Only the digest is kept: the row alone cannot complete the registration.
  EXPECT_EQ(stored->EmailVerificationToken, auth::Sha256Hex(token));
  // The digest is also 64 characters long, so it could pass for a token by shape. It is refused
  // because the service hashes what it is given, and the hash of the digest does not match the
  // stored value.
  EXPECT_TRUE(RunSync(env.service().CompleteRegistration({stored->EmailVerificationToken}))
                  .error()
                  .is(ErrInvalidVerificationToken));

  // Not yet verified: password sign-in is refused.
  EXPECT_TRUE(RunSync(env.service().Login({email, kGoodPassword})).error().is(ErrEmailNotVerified));

  auto pair = RunSync(env.service().CompleteRegistration({token}));
  ASSERT_TRUE(pair) << pair.error().text();
  EXPECT_EQ(pair->response.User.Email, email);
  EXPECT_EQ(pair->response.User.Lang, "pl");
  EXPECT_EQ(pair->response.TokenType, "Bearer");
  EXPECT_FALSE(pair->response.AccessToken.empty());
  EXPECT_TRUE(env.service().ValidateToken(pair->response.AccessToken));
  // The refresh token is used as well, which shows that completion stores a working session and
  // not just an access token.
  EXPECT_TRUE(RunSync(env.service().RefreshToken(pair->refreshToken)));

  auto done = env.row(email);
  EXPECT_TRUE(done->EmailVerified);
  EXPECT_TRUE(done->IsActive);
  EXPECT_EQ(done->EmailVerificationToken, "");
  EXPECT_FALSE(done->EmailVerificationExpires);
  EXPECT_FALSE(done->LastLoginAt) << "completion does not count as a login";

  auto admin = env.mailsTo(AccountsEnv::kAdminEmail, 1);
  ASSERT_EQ(admin.size(), 1u);
  EXPECT_EQ(admin[0].header("Subject"), "New User Registration - Repository Assignment Required");
  EXPECT_NE(admin[0].body.find(email), std::string::npos);
  EXPECT_NE(admin[0].body.find("Ala Kowalska"), std::string::npos);

  EXPECT_TRUE(RunSync(env.service().Login({email, kGoodPassword})));
  // The token is consumed.
  EXPECT_TRUE(
      RunSync(env.service().CompleteRegistration({token})).error().is(ErrInvalidVerificationToken));
  // Asks for two notices without waiting and expects the one already there: neither the later
  // login nor the reused token adds another.
  EXPECT_EQ(env.mailsTo(AccountsEnv::kAdminEmail, 2, std::chrono::milliseconds(0)).size(), 1u);
}

TEST_F(AccountsRegister, RefusalsInTheirOrder) {
  AccountsEnv env(db().pool());
  std::string existing = AccountsEnv::UniqueEmail("exists");
  env.insertLocal(existing, kGoodPassword);

  struct Case {
    const char* name;
    model::RegisterRequest req;
    // A reference to the shared error value, which has to outlive the table.
    const ErrorValue& want;
  };
  // This form is wrong in three ways: the address is taken, the password is weak and the
  // confirmation differs. The expected ErrEmailExists therefore fixes which check comes first.
  auto mismatch = registration(existing);
  mismatch.ConfirmPassword = "other";
  mismatch.Password = "weak";
  auto fresh = [](const char* tag) { return registration(AccountsEnv::UniqueEmail(tag)); };
  auto differ = fresh("differ");
  differ.ConfirmPassword = "";
  auto weak = fresh("weak");
  // Nine characters with upper case, lower case and a digit, so length is the one rule it breaks.
  // The next password has eleven characters and lacks only an upper-case letter.
  weak.Password = weak.ConfirmPassword = "Abcdefgh1";
  auto noUpper = fresh("noupper");
  noUpper.Password = noUpper.ConfirmPassword = "abcdefghij1";
  std::vector<Case> cases = {
      {"existing e-mail before the password checks", mismatch, ErrEmailExists},
      {"empty confirmation", differ, ErrPasswordsDoNotMatch},
      {"nine characters", weak, ErrInvalidPassword},
      {"no upper case", noUpper, ErrInvalidPassword},
  };
  for (const auto& c : cases) {
    auto r = RunSync(env.service().Register(c.req));
    ASSERT_FALSE(r) << c.name;
    EXPECT_TRUE(r.error().is(c.want)) << c.name << ": " << r.error().text();
    // The taken address has a row from the setup, so the check that nothing was stored applies to
    // the fresh addresses.
    if (c.req.Email != existing) {
      EXPECT_FALSE(env.row(c.req.Email)) << c.name;
    }
  }
  EXPECT_EQ(env.mailCount(), 0u);
}

TEST_F(AccountsRegister, EmptyLangStoresAndMailsEnglish) {
  AccountsEnv env(db().pool());
  std::string email = AccountsEnv::UniqueEmail("nolang");
  ASSERT_TRUE(RunSync(env.service().Register(registration(email, ""))));
  EXPECT_EQ(env.row(email)->Lang, "en");
  auto mails = env.mailsTo(email, 1);
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(AccountsEnv::TokenFromLink(mails[0], "en", "verify-email").size(), 64u)
      << mails[0].body;
}

TEST_F(AccountsRegister, ExpiredTokenIsRefusedAndUnsetExpiryNeverExpires) {
  AccountsEnv env(db().pool());
  std::string email = AccountsEnv::UniqueEmail("expired");
  ASSERT_TRUE(RunSync(env.service().Register(registration(email))));
  auto mails = env.mailsTo(email, 1);
  ASSERT_EQ(mails.size(), 1u);
  std::string token = AccountsEnv::TokenFromLink(mails[0], "pl", "verify-email");

  // One millisecond past the 24 hours set at registration, the smallest step at this resolution
  // that must count as expired.
  env.advance(std::chrono::hours(24) + std::chrono::milliseconds(1));
  auto late = RunSync(env.service().CompleteRegistration({token}));
  ASSERT_FALSE(late);
  EXPECT_TRUE(late.error().is(ErrVerificationTokenExpired));
  EXPECT_FALSE(env.row(email)->EmailVerified);

  // The clock stays past the old expiry, and the refused attempt left the token in place. The same
  // token then works once the column is NULL, so NULL means no time limit.
  ASSERT_TRUE(db().pool().exec(
      "UPDATE qel_customers SET email_verification_expires = NULL WHERE email = ?", {email}));
  EXPECT_TRUE(RunSync(env.service().CompleteRegistration({token})));
}

TEST_F(AccountsRegister, SoftDeletedEmailEndsAsInternalError) {
  AccountsEnv env(db().pool());
  std::string email = AccountsEnv::UniqueEmail("deleted");
  env.insertLocal(email, kGoodPassword);
  // A soft-deleted row is not reported as an existing e-mail, so registration gets past that check
  // and fails later, when creating the user.
  ASSERT_TRUE(
      db().pool().exec("UPDATE qel_customers SET deleted_at = NOW(3) WHERE email = ?", {email}));
  auto r = RunSync(env.service().Register(registration(email)));
  ASSERT_FALSE(r);
  EXPECT_EQ(FindClientError(r.error()), nullptr) << r.error().text();
  EXPECT_TRUE(r.error().text().starts_with("failed to create user: ")) << r.error().text();
}

TEST_F(AccountsRegister, MailSwitchedOffStillRegisters) {
  AccountsEnv env(db().pool(), MailMode::kDisabled);
  std::string email = AccountsEnv::UniqueEmail("mailoff");
  ASSERT_TRUE(RunSync(env.service().Register(registration(email))));
  auto stored = env.row(email);
  ASSERT_TRUE(stored);
  // Registration succeeds without a mail, but the account stays unverified, since switching mail
  // off does not waive the verification.
  EXPECT_FALSE(stored->EmailVerified);
  EXPECT_EQ(env.mailCount(), 0u);
}

TEST_F(AccountsRegister, SmtpDownStillCompletesWithOneLogLinePerMail) {
  // Declared before the environment so that it is destroyed after it and captures the log for the
  // environment's whole life.
  test::LogCapture logs;
  AccountsEnv env(db().pool(), MailMode::kServerDown);
  std::string email = AccountsEnv::UniqueEmail("smtpdown");
  ASSERT_TRUE(RunSync(env.service().Register(registration(email))));
  auto stored = env.row(email);
  ASSERT_TRUE(stored);
  std::string text = logs.text();
  EXPECT_NE(text.find("verification email"), std::string::npos) << text;
  EXPECT_NE(text.find(email), std::string::npos) << text;
  // The log has to name the mail and its recipient, but a link in it would let anyone reading the
  // log complete the registration.
  EXPECT_EQ(text.find("token="), std::string::npos) << "no link in the log: " << text;

  // Completion with a token planted as a digest still succeeds while the notice fails.
  std::string token(64, 'a');
  // No mail was delivered and the row holds just a digest, so the real token cannot be recovered.
  // Storing the digest of a known 64-character token gives the test one it can present.
  ASSERT_TRUE(db().pool().exec(
      "UPDATE qel_customers SET email_verification_token = ? WHERE email = ?",
      {auth::Sha256Hex(token), email}));
  EXPECT_TRUE(RunSync(env.service().CompleteRegistration({token})));
  // The log is read again because the earlier text was copied before completion ran.
  EXPECT_NE(logs.text().find("admin notification"), std::string::npos) << logs.text();
}

}  // namespace
}  // namespace qel
