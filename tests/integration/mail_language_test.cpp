// The language of the verification and reset mails, chosen from qel_language in MariaDB by the
// recipient's ISO code: "en" when none is given, language 1 when no row has the code.
#include <gtest/gtest.h>

#include "i18n/lang_service.hpp"
#include "i18n/translations_store.hpp"
#include "mail/email_service.hpp"
#include "support/email_rows.hpp"
#include "support/smtp_server.hpp"
#include "support/test_db.hpp"

namespace qel::mail {
namespace {

using test::EmailRow;

// Sends verification and password reset mails through EmailService to a test SMTP server and reads
// the chosen language from the decoded messages. The language rows are inserted once for the
// suite, while each test loads the translations and builds its own LangService before it sends
// anything. Each greeting carries the id of its language, so the body shows which one was used
// even where the subject is missing.
class MailLanguage : public testing::DbTest {
 protected:
  static void SetUpTestSuite() {
    testing::DbTest::SetUpTestSuite();
    // With no database server configured there is nothing to seed, so this returns before db() is
    // touched.
    if (!testing::TestDb::ServerConfig()) return;
    // Each row stands for one state the tests tell apart: 1 is the default and the fallback for
    // unknown codes, 2 is a plain active language, 3 is inactive and 4 has deleted_at set.
    auto r = db().exec(
        "INSERT INTO qel_language (id, created_at, deleted_at, name, iso_code, lang_code, "
        "date_format, date_format_short, is_default, active, flag) VALUES "
        "(1, NOW(3), NULL, 'Polski', 'pl', 'pl-PL', 'd.m.Y', 'd.m.y', 1, 1, 'pl'),"
        "(2, NOW(3), NULL, 'English', 'en', 'en-GB', 'd/m/Y', 'd/m/y', 0, 1, 'gb'),"
        "(3, NOW(3), NULL, 'Deutsch', 'de', 'de-DE', 'd.m.Y', 'd.m.y', 0, 0, 'de'),"
        "(4, NOW(3), NOW(3), 'Français', 'fr', 'fr-FR', 'd/m/Y', 'd/m/y', 0, 1, 'fr')");
    ASSERT_TRUE(r) << r.error().text();
  }

  void SetUp() override {
    testing::DbTest::SetUp();
    // A skip or a fatal failure in the base SetUp ends only that function and control comes back
    // here, so it has to be checked before the database is used.
    if (IsSkipped() || HasFatalFailure()) return;
    std::vector<model::Translation> rows;
    // The deleted language 4 gets texts too: if it were chosen by mistake, the mail would show its
    // subject and "greeting 4".
    const std::pair<std::uint64_t, std::string> subjects[] = {{1, "Potwierdź adres"},
                                                              {2, "Verify your address"},
                                                              {3, "Adresse bestätigen"},
                                                              {4, "Vérifiez votre adresse"}};
    for (const auto& [lang, text] : subjects) {
      rows.push_back(EmailRow(lang, "email_verification_subject", text));
      rows.push_back(EmailRow(lang, "email_greeting", "greeting " + std::to_string(lang)));
    }
    // Only language 2 has a reset subject. The reset test uses that gap to see what a German mail
    // shows for a missing text.
    rows.push_back(EmailRow(2, "email_password_reset_subject", "Reset your password"));
    ASSERT_TRUE(i18n::TransStore().LoadTranslations(rows));
    repo_ = std::make_unique<i18n::LangsRepo>(db().pool());
    langs_ = std::make_unique<i18n::LangService>(*repo_);
  }

  Lane lane_{"mail", 1, 16};
  std::unique_ptr<i18n::LangsRepo> repo_;
  std::unique_ptr<i18n::LangService> langs_;
};

TEST_F(MailLanguage, VerificationMailInTheLanguageOfTheCode) {
  struct Case {
    std::string_view lang, linkCode, subject;
    int greeting;
  };
  // An empty code gives "en" in the link and the texts of language 2. An unknown code such as "xx"
  // stays in the link as given, while subject and greeting come from language 1.
  const Case cases[] = {
      {"", "en", "Verify your address", 2},
      {"en", "en", "Verify your address", 2},
      {"pl", "pl", "Potwierdź adres", 1},
      {"de", "de", "Adresse bestätigen", 3},  // an inactive language still counts
      {"fr", "fr", "Potwierdź adres", 1},     // a deleted one does not
      {"xx", "xx", "Potwierdź adres", 1},
  };
  test::SmtpServer server;
  const config::EmailConfig cfg = server.emailConfig();
  EmailService svc(cfg, *langs_, lane_);
  for (const auto& c : cases) {
    auto r = RunSync(svc.SendVerificationEmail("jan@example.com", "tok", "https://bo.example",
                                               std::string(c.lang)));
    ASSERT_TRUE(r) << r.error().text();
  }
  auto mails = server.waitForMessages(std::size(cases));
  // The loop pairs mails[i] with cases[i], so a different count has to stop the test before an
  // index can run past the cases.
  ASSERT_EQ(mails.size(), std::size(cases));
  for (size_t i = 0; i < mails.size(); ++i) {
    const Case& c = cases[i];
    test::DecodedMail d = test::DecodeMime(mails[i].raw);
    EXPECT_EQ(d.header("Subject"), c.subject) << "lang '" << c.lang << "'";
    EXPECT_NE(d.body.find("<p>greeting " + std::to_string(c.greeting) + "</p>"), std::string::npos)
        << "lang '" << c.lang << "'";
    std::string link = "https://bo.example/" + std::string(c.linkCode) + "/verify-email?token=tok";
    EXPECT_NE(d.body.find("href=\"" + link + "\""), std::string::npos) << link;
  }
}

TEST_F(MailLanguage, ResetMailInTheLanguageOfTheCode) {
  test::SmtpServer server;
  const config::EmailConfig cfg = server.emailConfig();
  EmailService svc(cfg, *langs_, lane_);
  ASSERT_TRUE(
      RunSync(svc.SendPasswordResetEmail("ewa@example.com", "tok", "https://bo.example", "en")));
  ASSERT_TRUE(
      RunSync(svc.SendPasswordResetEmail("ewa@example.com", "tok", "https://bo.example", "de")));
  auto mails = server.waitForMessages(2);
  ASSERT_EQ(mails.size(), 2u);
  test::DecodedMail en = test::DecodeMime(mails[0].raw);
  EXPECT_EQ(en.header("Subject"), "Reset your password");
  EXPECT_NE(en.body.find("<h1>greeting 2</h1>"), std::string::npos);
  test::DecodedMail de = test::DecodeMime(mails[1].raw);
  // Without a German subject the key itself appears, prefixed with "email."; the English subject
  // is not borrowed, and the greeting still comes from language 3.
  EXPECT_EQ(de.header("Subject"), "email.email_password_reset_subject");
  EXPECT_NE(de.body.find("<h1>greeting 3</h1>"), std::string::npos);
}

}  // namespace
}  // namespace qel::mail
