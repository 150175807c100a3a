// EmailService: composes the three transactional mails and sends them over SMTP (libcurl) on
// the mail lane, so a slow mail server holds lane threads, never an I/O thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "config/config.hpp"
#include "core/lane.hpp"
#include "core/result.hpp"
#include "core/task.hpp"
#include "i18n/lang_service.hpp"

namespace qel::mail {

inline const ErrorValue ErrEmailDisabled{"email service is disabled"};

class EmailService {
 public:
  EmailService(const config::EmailConfig& cfg, i18n::LangService& langs, Lane& lane);

  // Whether a mail handed over now would be refused because the mail lane is full, so a
  // request can answer busy before it stores anything.
  bool busy() const;

  // Each is composed and sent on the mail lane; a full lane fails with ErrServerBusy at once.
  // The three mails log a failure to send (kind and recipient, never the link).
  Task<Result<void>> SendEmail(std::string to, std::string subject, std::string body);
  // lang: ISO code of the recipient's language; empty means "en". Unknown codes give language 1.
  Task<Result<void>> SendVerificationEmail(std::string to, std::string token, std::string baseURL,
                                           std::string lang);
  Task<Result<void>> SendPasswordResetEmail(std::string to, std::string token, std::string baseURL,
                                            std::string lang);
  Task<Result<void>> SendNewUserAdminNotification(std::string userEmail, std::string userName,
                                                  std::string baseURL);

 private:
  // Blocking: the SMTP submission itself, run on a lane thread.
  Result<void> deliver(std::string_view to, std::string_view subject, std::string_view body) const;
  // Runs `compose` (which ends in deliver) on the lane unless mail is off, and logs a failure
  // naming the kind of mail and its recipient.
  Task<Result<void>> sendLogged(std::string_view kind, std::string to,
                                std::function<Result<void>()> compose);
  // The recipient's language id: the language with this ISO code ("en" when empty), else 1.
  std::uint64_t getLangID(std::string_view isoCode);
  std::string footerNotice() const;

  const config::EmailConfig& cfg_;
  i18n::LangService& langs_;
  Lane& lane_;
};

}  // namespace qel::mail
