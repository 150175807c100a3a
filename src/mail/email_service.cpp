#include "mail/email_service.hpp"

#include <fmt/format.h>

#include <ctime>

#include "core/log.hpp"
#include "core/time.hpp"
#include "i18n/lookup.hpp"
#include "mail/mime_message.hpp"
#include "mail/smtp_client.hpp"
#include "mail/templates.hpp"

namespace qel::mail {
namespace {

constexpr std::string_view kAdminSubject = "New User Registration - Repository Assignment Required";
constexpr std::uint64_t kFallbackLangID = 1;

int localYear(Time t) {
  std::time_t secs = static_cast<std::time_t>(UnixSeconds(t));
  std::tm tm{};
  localtime_r(&secs, &tm);
  return tm.tm_year + 1900;
}

// One line per mail that did not go out; the link and its token stay out of the log.
void logFailure(std::string_view kind, std::string_view to, const Result<void>& r) {
  if (!r) log::Printf("{} email to {:?} not sent: {}", kind, to, r.error().text());
}

}  // namespace

EmailService::EmailService(const config::EmailConfig& cfg, i18n::LangService& langs)
    : cfg_(cfg), langs_(langs) {}

Result<void> EmailService::SendEmail(std::string_view to, std::string_view subject,
                                     std::string_view body) {
  if (!cfg_.Enabled) return Fail(ErrEmailDisabled);
  MimeMessage m{.FromName = cfg_.FromName,
                .FromEmail = cfg_.FromEmail,
                .To = std::string(to),
                .Subject = std::string(subject),
                .HtmlBody = std::string(body),
                .Date = SystemNow(),
                .MessageID = NewMessageID(cfg_.FromEmail)};
  SmtpSettings smtp{.Host = cfg_.SMTPHost,
                    .Port = cfg_.SMTPPort,
                    .User = cfg_.SMTPUser,
                    .Password = cfg_.SMTPPassword,
                    .CAFile = cfg_.SMTPCAFile};
  auto sent = SendSmtp(smtp, cfg_.FromEmail, to, BuildMimeMessage(m));
  if (!sent) return Fail(wrap("failed to send email", sent.error()));
  return {};
}

Result<void> EmailService::SendVerificationEmail(std::string_view to, std::string_view token,
                                                 std::string_view baseURL, std::string_view lang) {
  std::string_view code = lang.empty() ? "en" : lang;
  std::string link = fmt::format("{}/{}/verify-email?token={}", baseURL, code, token);
  std::uint64_t langID = getLangID(code);
  std::string subject = i18n::T___(langID, "email.email_verification_subject");
  std::string body = verificationEmailTemplate(to, link, langID, footerNotice());
  auto r = SendEmail(to, subject, body);
  logFailure("verification", to, r);
  return r;
}

Result<void> EmailService::SendPasswordResetEmail(std::string_view to, std::string_view token,
                                                  std::string_view baseURL, std::string_view lang) {
  std::string_view code = lang.empty() ? "en" : lang;
  std::string link = fmt::format("{}/{}/reset-password?token={}", baseURL, code, token);
  std::uint64_t langID = getLangID(code);
  std::string subject = i18n::T___(langID, "email.email_password_reset_subject");
  std::string body = passwordResetEmailTemplate(to, link, langID, footerNotice());
  auto r = SendEmail(to, subject, body);
  logFailure("password reset", to, r);
  return r;
}

Result<void> EmailService::SendNewUserAdminNotification(std::string_view userEmail,
                                                        std::string_view userName,
                                                        std::string_view baseURL) {
  if (cfg_.AdminEmail.empty()) return {};
  std::string body = newUserAdminNotificationTemplate(userEmail, userName, baseURL, footerNotice());
  auto r = SendEmail(cfg_.AdminEmail, kAdminSubject, body);
  logFailure("new user admin notification", cfg_.AdminEmail, r);
  return r;
}

std::uint64_t EmailService::getLangID(std::string_view isoCode) {
  auto lang = langs_.GetLanguageByISOCode(isoCode.empty() ? "en" : isoCode);
  if (!lang || lang->ID == 0) return kFallbackLangID;
  return lang->ID;
}

std::string EmailService::footerNotice() const {
  return FooterNotice(localYear(SystemNow()), cfg_.FromName);
}

}  // namespace qel::mail
