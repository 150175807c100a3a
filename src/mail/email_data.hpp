// The records handed to the mail templates: one layout shape, parameterised by the mail's data.
#pragma once

#include <cstdint>
#include <string>

namespace qel::mail {

struct EmailVerificationData {
  std::string VerificationURL;
};

struct EmailPasswordResetData {
  std::string ResetURL;
};

struct EmailAdminNotificationData {
  std::string UserName;
  std::string UserEmail;
  std::string BaseURL;
};

template <class D>
struct EmailLayout {
  std::uint64_t LangID = 0;
  D Data;
  // "© <year> <sender name>", shown before the footer text of every mail.
  std::string FooterNotice;
};

}  // namespace qel::mail
