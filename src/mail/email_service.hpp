// EmailService: composes the three transactional mails and sends them over SMTP (libcurl).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "config/config.hpp"
#include "core/result.hpp"
#include "i18n/lang_service.hpp"

namespace qel::mail {

inline const ErrorValue ErrEmailDisabled{"email service is disabled"};

class EmailService {
 public:
  EmailService(const config::EmailConfig& cfg, i18n::LangService& langs);

  Result<void> SendEmail(std::string_view to, std::string_view subject, std::string_view body);
  // lang: ISO code of the recipient's language; empty means "en". Unknown codes give language 1.
  Result<void> SendVerificationEmail(std::string_view to, std::string_view token,
                                     std::string_view baseURL, std::string_view lang);
  Result<void> SendPasswordResetEmail(std::string_view to, std::string_view token,
                                      std::string_view baseURL, std::string_view lang);
  Result<void> SendNewUserAdminNotification(std::string_view userEmail, std::string_view userName,
                                            std::string_view baseURL);

 private:
  // The recipient's language id: the language with this ISO code ("en" when empty), else 1.
  std::uint64_t getLangID(std::string_view isoCode);
  std::string footerNotice() const;

  const config::EmailConfig& cfg_;
  i18n::LangService& langs_;
};

}  // namespace qel::mail
