// The three mails: their components (each renders Base with its own content) and the render
// functions that turn mail data into the finished HTML body.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "mail/email_data.hpp"
#include "mail/html_writer.hpp"

namespace qel::mail {

void EmailVerificationWrapper(HtmlWriter& w, const EmailLayout<EmailVerificationData>& data);
void EmailPasswordResetWrapper(HtmlWriter& w, const EmailLayout<EmailPasswordResetData>& data);
void EmailAdminNotificationWrapper(HtmlWriter& w,
                                   const EmailLayout<EmailAdminNotificationData>& data);

// The administrator notice's page title is always taken in this language.
inline constexpr std::uint64_t kAdminNoticeLangID = 2;

// `name` is the recipient's address; the mails do not show it. `footerNotice` comes from
// FooterNotice below.
std::string verificationEmailTemplate(std::string_view name, std::string_view verificationURL,
                                      std::uint64_t langID, std::string_view footerNotice);
std::string passwordResetEmailTemplate(std::string_view name, std::string_view resetURL,
                                       std::uint64_t langID, std::string_view footerNotice);
std::string newUserAdminNotificationTemplate(std::string_view userEmail, std::string_view userName,
                                             std::string_view baseURL,
                                             std::string_view footerNotice);

// "© 2026 Zoreziva": the copyright sign, the year and the sender's display name.
std::string FooterNotice(int year, std::string_view fromName);

}  // namespace qel::mail
