// The world of the account-flow tests: an AuthService over a test database, the real test SMTP
// server, the Google fake and a clock the test moves.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "auth/auth_service.hpp"
#include "config/config.hpp"
#include "core/lane.hpp"
#include "db/pool.hpp"
#include "i18n/lang_service.hpp"
#include "i18n/langs_repo.hpp"
#include "model/customer.hpp"
#include "support/fake_google.hpp"
#include "support/smtp_server.hpp"

namespace qel::test {

enum class MailMode { kDelivered, kDisabled, kServerDown };

class AccountsEnv {
 public:
  static constexpr const char* kBaseURL = "https://bo.qel.test";
  static constexpr const char* kAdminEmail = "admin@qel.test";

  explicit AccountsEnv(db::Pool& pool, MailMode mail = MailMode::kDelivered);

  auth::AuthService& service() { return *service_; }
  FakeGoogle& google() { return google_; }
  const config::Config& cfg() const { return cfg_; }
  Time now() const { return *now_; }
  void advance(std::chrono::milliseconds d) { *now_ += d; }

  // The lanes the service hands bcrypt, mail and Google calls to.
  Lane& bcryptLane() { return bcrypt_; }
  Lane& mailLane() { return mail_; }
  Lane& outgoingLane() { return outgoing_; }

  // The decoded mails delivered to `to` once `count` of them have arrived (fewer on time-out).
  // Mails go out inside the operation, so a zero wait sees every mail it sent.
  std::vector<DecodedMail> mailsTo(std::string_view to, size_t count,
                                   std::chrono::milliseconds wait = std::chrono::seconds(10));
  // Every mail delivered so far, to anyone.
  size_t mailCount() const;
  // The token of the first link "<base>/<lang>/<page>?token=..." in a mail body, or "".
  static std::string TokenFromLink(const DecodedMail& mail, std::string_view lang,
                                   std::string_view page);

  // An address no other test of the run uses.
  static std::string UniqueEmail(std::string_view tag);
  // The account row as stored (deleted rows included), or nullopt.
  std::optional<model::Customer> row(std::string_view email);
  // A verified local account with this password, inserted directly.
  model::Customer insertLocal(std::string_view email, std::string_view password,
                              std::string_view lang = "pl");

 private:
  db::Pool& pool_;
  config::Config cfg_;
  Lane bcrypt_{"bcrypt", 2, 64};
  Lane mail_{"mail", 2, 64};
  Lane outgoing_{"outgoing", 2, 64};
  std::unique_ptr<SmtpServer> smtp_;
  FakeGoogle google_;
  std::shared_ptr<Time> now_;
  std::unique_ptr<i18n::LangsRepo> repo_;
  std::unique_ptr<i18n::LangService> langs_;
  std::unique_ptr<auth::AuthService> service_;
};

}  // namespace qel::test
