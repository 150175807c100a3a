/*
 * Renders the three mails to HTML strings. Each render function creates a writer, packs its
 * arguments into an EmailLayout and calls the matching wrapper, which passes Base a lambda that
 * writes the content. The markup is split into fragments that open and close each other's
 * elements, so their order matters. Fixed markup goes through raw, while translations and mail
 * data go through text or link.
 */
#include "mail/templates.hpp"

#include <fmt/format.h>

#include "i18n/lookup.hpp"
#include "mail/layout.hpp"

namespace qel::mail {
namespace {

// Writes the escaped translation of `key`.
void tr(HtmlWriter& w, std::uint64_t langID, std::string_view key) {
  w.text(i18n::T___(langID, key));
}

// Expects an open paragraph inside the email-body block and closes both. It leaves the footer's
// paragraph open for the closing line, which kContentClose then ends.
void footerOpen(HtmlWriter& w, std::string_view footerNotice) {
  w.raw("</p></div><div class=\"email-footer\"><p>");
  w.text(footerNotice);
  w.raw(" ");
}

// Leaves four elements open: the heading, the header, the wrapper and the container. The caller
// writes the heading text and closes the first two.
constexpr std::string_view kContentOpen =
    "<div class=\"container\"><div class=\"email-wrapper\"><div class=\"email-header\"><h1>";
// Closes the footer's paragraph, the footer, the wrapper and the container, in that order.
constexpr std::string_view kContentClose = "</p></div></div></div>";

}  // namespace

void EmailVerificationWrapper(HtmlWriter& w, const EmailLayout<EmailVerificationData>& data) {
  const std::uint64_t lang = data.LangID;
  const std::string& url = data.Data.VerificationURL;
  // The title is passed unescaped, since Base escapes it. Capturing by reference works because the
  // lambda runs before Base returns.
  Base(w, i18n::T___(lang, "email.email_verification_title"), [&](HtmlWriter& c) {
    c.raw(kContentOpen);
    tr(c, lang, "email.email_verification_title");
    c.raw("</h1></div><div class=\"email-body\"><p>");
    tr(c, lang, "email.email_greeting");
    c.raw("</p><p>");
    tr(c, lang, "email.email_verification_message1");
    c.raw("</p><div style=\"text-align: center;\"><a href=\"");
    // Only the href gets the scheme check. The copyable address further down is plain text, so a
    // refused URL would still be shown there as given.
    c.link(url);
    c.raw("\" class=\"button\">");
    tr(c, lang, "email.email_verify_button");
    c.raw("</a></div><p>");
    tr(c, lang, "email.email_or_copy");
    c.raw("</p><div class=\"link-container\">");
    c.text(url);
    c.raw("</div><p><strong>");
    tr(c, lang, "email.email_verification_note");
    c.raw("</strong></p><p>");
    tr(c, lang, "email.email_ignore");
    footerOpen(c, data.FooterNotice);
    tr(c, lang, "email.email_footer");
    c.raw(kContentClose);
  });
}

void EmailPasswordResetWrapper(HtmlWriter& w, const EmailLayout<EmailPasswordResetData>& data) {
  const std::uint64_t lang = data.LangID;
  const std::string& url = data.Data.ResetURL;
  Base(w, i18n::T___(lang, "email.email_password_reset_title"), [&](HtmlWriter& c) {
    c.raw(kContentOpen);
    // The visible heading is the greeting here; the title translation is used only for the
    // document's title element.
    tr(c, lang, "email.email_greeting");
    c.raw("</h1></div><div class=\"email-body\"><p>");
    tr(c, lang, "email.email_password_reset_message1");
    c.raw("</p><div style=\"text-align: center;\"><a href=\"");
    c.link(url);
    c.raw("\" class=\"button\">");
    tr(c, lang, "email.email_reset_button");
    c.raw("</a></div><p>");
    tr(c, lang, "email.email_or_copy");
    c.raw("</p><div class=\"link-container\">");
    c.text(url);
    c.raw("</div><div class=\"warning\"><strong>");
    tr(c, lang, "email.email_warning_title");
    c.raw("</strong> ");
    tr(c, lang, "email.email_password_reset_warning");
    c.raw("</div><p>");
    tr(c, lang, "email.email_ignore_reset");
    footerOpen(c, data.FooterNotice);
    tr(c, lang, "email.email_footer");
    c.raw(kContentClose);
  });
}

void EmailAdminNotificationWrapper(HtmlWriter& w,
                                   const EmailLayout<EmailAdminNotificationData>& data) {
  const EmailAdminNotificationData& d = data.Data;
  // Only the title is translated; the body below is fixed English, whatever LangID holds.
  Base(w, i18n::T___(data.LangID, "email.email_admin_notification_title"), [&](HtmlWriter& c) {
    c.raw(kContentOpen);
    c.raw(
        "New User Registration</h1></div><div class=\"email-body\"><p>Hello Administrator,</p>"
        "<p>A new user has completed their registration and requires repository access.</p>"
        "<div class=\"info-box\"><strong>User Details:</strong><p><strong>Name:</strong> ");
    c.text(d.UserName);
    c.raw("</p><p><strong>Email:</strong> ");
    c.text(d.UserEmail);
    c.raw(
        "</p></div><p>Please assign the appropriate repositories to this user in the admin "
        "panel.</p><div style=\"text-align: center;\"><a href=\"");
    // Joined before the check, so the scheme is judged on the full address. The base should have
    // no trailing slash, or the path starts with two.
    c.link(d.BaseURL + "/admin/users");
    // Closes the button's block and the body itself instead of calling footerOpen, because no
    // paragraph is open at this point.
    c.raw("\" class=\"button\">Go to Admin Panel</a></div></div><div class=\"email-footer\"><p>");
    c.text(data.FooterNotice);
    c.raw(" All rights reserved.");
    c.raw(kContentClose);
  });
}

std::string verificationEmailTemplate(std::string_view /*name*/, std::string_view verificationURL,
                                      std::uint64_t langID, std::string_view footerNotice) {
  HtmlWriter w;
  // The braces fill the fields by position: language, mail data, footer. The strings are copied,
  // so the layout does not depend on the views passed in.
  EmailVerificationWrapper(w, {langID, {std::string(verificationURL)}, std::string(footerNotice)});
  // Moves the buffer out, so the writer's content must not be used afterwards.
  return w.take();
}

std::string passwordResetEmailTemplate(std::string_view /*name*/, std::string_view resetURL,
                                       std::uint64_t langID, std::string_view footerNotice) {
  HtmlWriter w;
  EmailPasswordResetWrapper(w, {langID, {std::string(resetURL)}, std::string(footerNotice)});
  return w.take();
}

std::string newUserAdminNotificationTemplate(std::string_view userEmail, std::string_view userName,
                                             std::string_view baseURL,
                                             std::string_view footerNotice) {
  HtmlWriter w;
  EmailAdminNotificationWrapper(
      w, {kAdminNoticeLangID,
          {std::string(userName), std::string(userEmail), std::string(baseURL)},
          std::string(footerNotice)});
  return w.take();
}

std::string FooterNotice(int year, std::string_view fromName) {
  // Returns plain text, for example the sign, 2026 and the name. The name must not be escaped
  // here, as the wrappers write the notice through text, which would escape it again.
  return fmt::format("\u00a9 {} {}", year, fromName);
}

}  // namespace qel::mail
