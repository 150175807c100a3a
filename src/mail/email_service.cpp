/*
 * Composes mails and submits them over SMTP from a lane thread. The verification, reset and
 * administrator mails go through sendLogged, which checks the Enabled switch, runs the composing
 * lambda on the lane and logs a failure; SendEmail makes its own check and logs nothing. Both
 * routes end in deliver, which builds the MIME message and blocks in SendSmtp. Configuration,
 * language service and lane are held by reference, so they must outlive the service and its
 * pending tasks.
 */
#include "mail/email_service.hpp"

#include <fmt/format.h>

#include <ctime>
#include <utility>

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
  // The _r form fills our own tm, so lane threads running at once do not share a static buffer.
  // The year follows the process's local time zone.
  localtime_r(&secs, &tm);
  return tm.tm_year + 1900;
}

// One line per mail that did not go out; the link and its token stay out of the log.
void logFailure(std::string_view kind, std::string_view to, const Result<void>& r) {
  if (!r) log::Printf("{} email to {:?} not sent: {}", kind, to, r.error().text());
}

}  // namespace

EmailService::EmailService(const config::EmailConfig& cfg, i18n::LangService& langs, Lane& lane)
    : cfg_(cfg), langs_(langs), lane_(lane) {}

// With mail off this is false even when the lane is full, since no mail would be queued. The
// answer is a snapshot: the lane can still fill up before the mail is handed over.
bool EmailService::busy() const { return cfg_.Enabled && lane_.full(); }

Result<void> EmailService::deliver(std::string_view to, std::string_view subject,
                                   std::string_view body) const {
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

Task<Result<void>> EmailService::SendEmail(std::string to, std::string subject, std::string body) {
  if (!cfg_.Enabled) co_return Fail(ErrEmailDisabled);
  // The lambda may refer to the parameters because they live in the coroutine frame, which stays
  // alive while this co_await is suspended.
  co_return co_await lane_.run([&] { return deliver(to, subject, body); });
}

Task<Result<void>> EmailService::sendLogged(std::string_view kind, std::string to,
                                            std::function<Result<void>()> compose) {
  Result<void> sent;
  if (!cfg_.Enabled) {
    // Not an early return: a mail skipped because mail is off passes through the same log line as
    // a failed one.
    sent = Fail(ErrEmailDisabled);
  } else {
    sent = co_await lane_.run(std::move(compose));
  }
  logFailure(kind, to, sent);
  co_return sent;
}

Task<Result<void>> EmailService::SendVerificationEmail(std::string to, std::string token,
                                                       std::string baseURL, std::string lang) {
  std::string code = lang.empty() ? "en" : lang;
  // The code goes into the path as given, so an empty lang and token "abc" end in
  // "/en/verify-email?token=abc". An unknown code stays in the path; only the mail's text falls
  // back.
  std::string link = fmt::format("{}/{}/verify-email?token={}", baseURL, code, token);
  co_return co_await sendLogged("verification", to, [this, &to, &code, &link] {
    // Looked up inside the lambda so that the query runs on the lane, not on the thread that
    // resumed the coroutine.
    std::uint64_t langID = getLangID(code);
    return deliver(to, i18n::T___(langID, "email.email_verification_subject"),
                   verificationEmailTemplate(to, link, langID, footerNotice()));
  });
}

Task<Result<void>> EmailService::SendPasswordResetEmail(std::string to, std::string token,
                                                        std::string baseURL, std::string lang) {
  std::string code = lang.empty() ? "en" : lang;
  std::string link = fmt::format("{}/{}/reset-password?token={}", baseURL, code, token);
  co_return co_await sendLogged("password reset", to, [this, &to, &code, &link] {
    std::uint64_t langID = getLangID(code);
    return deliver(to, i18n::T___(langID, "email.email_password_reset_subject"),
                   passwordResetEmailTemplate(to, link, langID, footerNotice()));
  });
}

Task<Result<void>> EmailService::SendNewUserAdminNotification(std::string userEmail,
                                                              std::string userName,
                                                              std::string baseURL) {
  // No administrator address counts as success: nothing is sent or logged, even when mail is off.
  if (cfg_.AdminEmail.empty()) co_return Result<void>{};
  co_return co_await sendLogged(
      "new user admin notification", cfg_.AdminEmail, [this, &userEmail, &userName, &baseURL] {
        return deliver(
            cfg_.AdminEmail, kAdminSubject,
            newUserAdminNotificationTemplate(userEmail, userName, baseURL, footerNotice()));
      });
}

// A query of its own, run on the mail lane as part of composing the mail.
std::uint64_t EmailService::getLangID(std::string_view isoCode) {
  auto lang = langs_.GetLanguageByISOCode(isoCode.empty() ? "en" : isoCode);
  // A failed lookup and a language with ID 0 are treated alike, so a language problem does not
  // stop the mail.
  if (!lang || lang->ID == 0) return kFallbackLangID;
  return lang->ID;
}

std::string EmailService::footerNotice() const {
  return FooterNotice(localYear(SystemNow()), cfg_.FromName);
}

}  // namespace qel::mail
