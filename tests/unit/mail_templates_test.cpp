// The three mail bodies: the exact document of one mail, translations in the recipient's
// language, escaping of every value and the link check of the buttons.
#include <gtest/gtest.h>

#include <vector>

#include "i18n/translations_store.hpp"
#include "mail/templates.hpp"
#include "model/translation.hpp"
#include "support/email_rows.hpp"

namespace qel::mail {
namespace {

using test::EmailRow;

// Loads translation rows into the shared store, renders a mail and compares the HTML, in full for
// one mail and by fragments for the others. The templates read the store themselves, so each
// rendering test loads its rows first, or rows from another test could decide the text. Links are
// followed into two places with different rules: the button's href, which is checked and escaped,
// and the visible copy box, which is only escaped.
void loadStore(const std::vector<model::Translation>& rows) {
  // A failed ASSERT leaves this helper only; the calling test goes on.
  ASSERT_TRUE(i18n::TransStore().LoadTranslations(rows));
}

// The fixed text before the title. Together with kStyle it surrounds the title, the first part of
// the page that varies, so an expected document is this text, the escaped title, kStyle and the
// body.
constexpr std::string_view kFrameOpen =
    "<!doctype html><html><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
    "content=\"width=device-width, initial-scale=1.0\"><title>";
// Written out here instead of being taken from the template code, so a changed byte in the style
// sheet makes the exact comparison fail.
constexpr std::string_view kStyle =
    "</title><style>"
    "body{font-family:-apple-system, BlinkMacSystemFont, 'Segoe UI', Roboto, Oxygen, Ubuntu, "
    "sans-serif;line-height:1.6;color:#333333;margin:0;padding:0;background-color:#f4f4f4;}"
    ".container{max-width:600px;margin:0 auto;padding:20px;}"
    ".email-wrapper{background-color:#ffffff;border-radius:8px;border:2px solid #dddddd;"
    "overflow:hidden;}"
    ".email-header{background-color:#4A90E2;color:#ffffff;padding:30px;text-align:center;}"
    ".email-header h1{margin:0;font-size:24px;font-weight:600;}"
    ".email-body{padding:30px;}"
    ".email-body p{margin:0 0 16px 0;}"
    ".button{display:inline-block;background-color:#4A90E2;color:#ffffff;padding:14px 28px;"
    "text-decoration:none;border-radius:6px;font-weight:500;margin:20px 0;}"
    ".email-footer{background-color:#f8f8f8;padding:20px 30px;text-align:center;font-size:12px;"
    "color:#666666;}"
    ".link-container{word-break:break-all;font-size:12px;color:#666666;background-color:#f8f8f8;"
    "padding:10px;border-radius:4px;margin:10px 0;}"
    "</style></head><body style=\"margin:0;padding:0;background:#f4f4f4;\">";

TEST(MailTemplates, PasswordResetMailExactDocument) {
  // The texts hold <, >, &, double quotes and an apostrophe between them, so each of the five
  // escapes shows up in the result. The last row repeats the greeting key in language 6, and its
  // text must not appear, as the mail is made in language 5.
  loadStore({
      EmailRow(5, "email_password_reset_title", "Reset <password>"),
      EmailRow(5, "email_greeting", "Hello & welcome"),
      EmailRow(5, "email_password_reset_message1", "Click \"below\""),
      EmailRow(5, "email_reset_button", "Reset"),
      EmailRow(5, "email_or_copy", "Or copy it's link"),
      EmailRow(5, "email_warning_title", "Warning:"),
      EmailRow(5, "email_password_reset_warning", "Expires in 1 hour."),
      EmailRow(5, "email_ignore_reset", "Ignore <b>this</b>."),
      EmailRow(5, "email_footer", "Footer"),
      EmailRow(6, "email_greeting", "wrong language"),
  });
  // The recipient's address is passed in but appears nowhere in the expected document. The "&" in
  // the link shows that it is escaped both in the href and in the copy box.
  std::string body = passwordResetEmailTemplate(
      "user@example.com", "https://shop.example/pl/reset-password?token=abc&x=1", 5,
      "\u00a9 2026 Zo'reziva");
  // The warning title and its text share one block, and the footer is the notice, a space and the
  // translated footer text.
  std::string expected = std::string(kFrameOpen) + "Reset &lt;password&gt;" + std::string(kStyle) +
                         "<div class=\"container\"><div class=\"email-wrapper\"><div "
                         "class=\"email-header\"><h1>Hello &amp; welcome</h1></div><div "
                         "class=\"email-body\"><p>Click &#34;below&#34;</p><div "
                         "style=\"text-align: center;\"><a "
                         "href=\"https://shop.example/pl/reset-password?token=abc&amp;x=1\" "
                         "class=\"button\">Reset</a></div><p>Or copy it&#39;s link</p><div "
                         "class=\"link-container\">https://shop.example/pl/"
                         "reset-password?token=abc&amp;x=1</div><div "
                         "class=\"warning\"><strong>Warning:</strong> Expires in 1 hour.</div>"
                         "<p>Ignore &lt;b&gt;this&lt;/b&gt;.</p></div><div "
                         "class=\"email-footer\"><p>\u00a9 2026 Zo&#39;reziva Footer</p></div>"
                         "</div></div></body></html>";
  EXPECT_EQ(body, expected);
}

TEST(MailTemplates, VerificationMailInOrderWithKeysWhenUntranslated) {
  // One key is translated and the rest are missing on purpose. A missing key shows with "email."
  // before it, so each place in the mail can be recognised by its own key.
  loadStore({EmailRow(3, "email_verify_button", "Verify <now>")});
  std::string body = verificationEmailTemplate("u@example.com", "http://a.example/en/v?t=1", 3,
                                               "\u00a9 2026 Zoreziva");
  // Every key of the mail, in output order; missing ones show as their keys.
  const std::vector<std::string> parts = {
      "<title>email.email_verification_title</title>",
      "<h1>email.email_verification_title</h1>",
      "<p>email.email_greeting</p><p>email.email_verification_message1</p>",
      "<a href=\"http://a.example/en/v?t=1\" class=\"button\">Verify &lt;now&gt;</a>",
      "<p>email.email_or_copy</p><div class=\"link-container\">http://a.example/en/v?t=1</div>",
      "<p><strong>email.email_verification_note</strong></p><p>email.email_ignore</p>",
      "<div class=\"email-footer\"><p>\u00a9 2026 Zoreziva email.email_footer</p></div></div>"
      "</div></body></html>",
  };
  // Each search starts behind the previous match, so the parts must appear in the listed order and
  // cannot overlap. Text between the parts is not compared.
  size_t pos = 0;
  for (const auto& part : parts) {
    size_t found = body.find(part, pos);
    // Stops at the first missing part, since pos would otherwise be worked out from npos.
    ASSERT_NE(found, std::string::npos) << part << "\nin\n" << body;
    pos = found + part.size();
  }
  EXPECT_TRUE(body.ends_with("</body></html>"));
}

TEST(MailTemplates, UnsafeLinkGivesPlaceholderButtonAndEscapedCopyBox) {
  loadStore({});
  // The scheme is refused, so the button gets the placeholder, while the same link holds quotes,
  // "&" and angle brackets to show that the copy box escapes it as ordinary text.
  const std::string link = "javascript:alert('x')&y=<1>";
  // Both mails with a customer link go through the same checks. The empty address has no effect on
  // what is checked.
  for (const std::string& body : {verificationEmailTemplate("", link, 1, "n"),
                                  passwordResetEmailTemplate("", link, 1, "n")}) {
    EXPECT_NE(body.find("<a href=\"about:invalid#unsafe-link\" class=\"button\">"),
              std::string::npos);
    EXPECT_NE(body.find("<div class=\"link-container\">javascript:alert(&#39;x&#39;)&amp;y=&lt;1"
                        "&gt;</div>"),
              std::string::npos);
    // In an href the link would be followed by a closing quote and the class attribute. This
    // search rules out the escaped link standing there, which the copy box alone would not
    // trigger.
    EXPECT_EQ(body.find("javascript:alert(&#39;x&#39;)&amp;y=&lt;1&gt;\" class"),
              std::string::npos);
  }
}

TEST(MailTemplates, AdminNoticeEscapesValuesAndTakesItsTitleInLanguageTwo) {
  // The title exists in languages 1 and 2 with different texts, so a choice of the wrong language
  // would be seen.
  loadStore({
      model::Translation{},  // a stray empty row must not matter
      EmailRow(2, "email_admin_notification_title", "New account"),
      EmailRow(1, "email_admin_notification_title", "Nowe konto"),
  });
  // No language is passed: the title is looked up in language 2, while the other texts checked
  // below are fixed English.
  std::string body = newUserAdminNotificationTemplate("a&b@example.com", "<b>Jan</b> O'Neil",
                                                      "https://bo.example", "\u00a9 2026 Zoreziva");
  EXPECT_NE(body.find("<title>New account</title>"), std::string::npos);
  // Both values come from the new user's account, so markup in the name must arrive as visible
  // text and the "&" in the address as an entity.
  EXPECT_NE(body.find("<p><strong>Name:</strong> &lt;b&gt;Jan&lt;/b&gt; O&#39;Neil</p>"
                      "<p><strong>Email:</strong> a&amp;b@example.com</p>"),
            std::string::npos);
  EXPECT_EQ(body.find("<b>Jan</b>"), std::string::npos);
  // The button's link is the given base with /admin/users added.
  EXPECT_NE(body.find("<a href=\"https://bo.example/admin/users\" class=\"button\">Go to Admin "
                      "Panel</a>"),
            std::string::npos);
  EXPECT_NE(body.find("<div class=\"email-footer\"><p>\u00a9 2026 Zoreziva All rights "
                      "reserved.</p></div></div></div></body></html>"),
            std::string::npos);
  EXPECT_NE(body.find("<h1>New User Registration</h1></div><div class=\"email-body\"><p>Hello "
                      "Administrator,</p><p>A new user has completed their registration and "
                      "requires repository access.</p><div class=\"info-box\"><strong>User "
                      "Details:</strong>"),
            std::string::npos);
  EXPECT_NE(body.find("<p>Please assign the appropriate repositories to this user in the admin "
                      "panel.</p>"),
            std::string::npos);
}

TEST(MailTemplates, AdminNoticeWithoutLanguageTwoAndWithRelativeOrUnsafeBase) {
  // Language 1 has the title but does not stand in for language 2; the key is shown instead.
  loadStore({EmailRow(1, "email_admin_notification_title", "Nowe konto")});
  // A base without a scheme gives a relative link, which passes the check unchanged.
  std::string relative = newUserAdminNotificationTemplate("u@x", "U", "bo.example", "n");
  EXPECT_NE(relative.find("<title>email.email_admin_notification_title</title>"),
            std::string::npos);
  EXPECT_NE(relative.find("<a href=\"bo.example/admin/users\" class=\"button\">"),
            std::string::npos);
  // The two closing slashes would turn the added path into a script comment. The joined link still
  // has javascript before its first ":", so it is refused as a whole.
  std::string unsafe = newUserAdminNotificationTemplate("u@x", "U", "javascript:x()//", "n");
  EXPECT_NE(unsafe.find("<a href=\"about:invalid#unsafe-link\" class=\"button\">"),
            std::string::npos);
}

TEST(MailTemplates, FooterNotice) {
  EXPECT_EQ(FooterNotice(2026, "Zoreziva"), "\u00a9 2026 Zoreziva");
}

}  // namespace
}  // namespace qel::mail
