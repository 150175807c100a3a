/*
 * Sets up an AuthService on a test database with a local mail server, a Google fake and a clock
 * that moves only when a test advances it, then lets tests observe the results. The constructor
 * fills the configuration first, because the service is built from it last. Afterwards tests read
 * mails back from the server, take tokens out of their links, and read or insert account rows
 * directly through the pool.
 */
#include "support/accounts_env.hpp"

#include <atomic>
#include <regex>
#include <stdexcept>
#include <thread>

#include <unistd.h>

#include "auth/accounts_store.hpp"
#include "auth/password_hash.hpp"
#include "model/customer_row.hpp"

namespace qel::test {

AccountsEnv::AccountsEnv(db::Pool& pool, MailMode mail)
    : pool_(pool),
      // Whole milliseconds, as the datetime(3) columns keep them.
      now_(std::make_shared<Time>(std::chrono::floor<std::chrono::milliseconds>(SystemNow()))) {
  cfg_.Auth.JWTSecret = "accounts-test-secret-0123456789abcdef";
  cfg_.Auth.JWTExpiration = 900;
  cfg_.Auth.RefreshExpiration = 604800;
  cfg_.App.BaseURL = kBaseURL;
  cfg_.App.Environment = "test";
  cfg_.OAuth.Google = google_.config();
  // No mail server is started in this mode, so smtp_ stays null and the mail readers below report
  // nothing.
  if (mail == MailMode::kServerDown) {
    cfg_.Email.Enabled = true;
    cfg_.Email.SMTPHost = "127.0.0.1";
    cfg_.Email.SMTPPort = 1;  // nothing listens there
    cfg_.Email.FromEmail = "no-reply@qel.test";
    cfg_.Email.AdminEmail = kAdminEmail;
  } else {
    smtp_ = std::make_unique<SmtpServer>();
    cfg_.Email = smtp_->emailConfig();
    cfg_.Email.AdminEmail = kAdminEmail;
    // The server also runs when mail is disabled, so a mail sent by mistake would still be
    // counted.
    cfg_.Email.Enabled = mail == MailMode::kDelivered;
  }
  repo_ = std::make_unique<i18n::LangsRepo>(pool_);
  langs_ = std::make_unique<i18n::LangService>(*repo_);
  // The clock callback shares ownership of the time and reads it on each call, so advancing it
  // takes effect in a service already built.
  std::shared_ptr<Time> now = now_;
  service_ = std::make_unique<auth::AuthService>(
      cfg_, pool_, *langs_, auth::AuthLanes{bcrypt_, mail_, outgoing_}, [now] { return *now; });
}

std::vector<DecodedMail> AccountsEnv::mailsTo(std::string_view to, size_t count,
                                              std::chrono::milliseconds wait) {
  std::vector<DecodedMail> out;
  if (!smtp_) return out;
  auto deadline = std::chrono::steady_clock::now() + wait;
  std::vector<ReceivedMail> matching;
  do {
    // The server is asked for all its messages in every round, so keeping earlier matches would
    // count them twice. Only mails with exactly one recipient match.
    matching.clear();
    for (auto& m : smtp_->messages()) {
      if (m.rcptTos.size() == 1 && m.rcptTos[0] == to) matching.push_back(std::move(m));
    }
    if (matching.size() >= count || wait.count() == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (std::chrono::steady_clock::now() < deadline);
  for (const auto& m : matching) out.push_back(DecodeMime(m.raw));
  return out;
}

size_t AccountsEnv::mailCount() const { return smtp_ ? smtp_->messages().size() : 0; }

std::string AccountsEnv::TokenFromLink(const DecodedMail& mail, std::string_view lang,
                                       std::string_view page) {
  std::regex link(std::string(kBaseURL) + "/" + std::string(lang) + "/" + std::string(page) +
                  "\\?token=([0-9a-f]+)");
  std::smatch m;
  // Returns the first match only; a token is a run of lowercase hex digits and ends at the first
  // other character.
  if (!std::regex_search(mail.body, m, link)) return {};
  return m[1].str();
}

std::string AccountsEnv::UniqueEmail(std::string_view tag) {
  // The process id separates test programs running side by side, the counter the calls within one
  // of them.
  static std::atomic<int> counter{0};
  return std::string(tag) + "." + std::to_string(::getpid()) + "." + std::to_string(++counter) +
         "@example.com";
}

std::optional<model::Customer> AccountsEnv::row(std::string_view email) {
  auto rows = pool_.query(
      std::string("SELECT ") + std::string(model::kCustomerColumns) +
          " FROM qel_customers WHERE email = ?",
      {std::string(email)});
  // A failed query and a missing row look the same to the caller.
  if (!rows || rows->empty()) return std::nullopt;
  return model::CustomerFromRow(rows->front());
}

model::Customer AccountsEnv::insertLocal(std::string_view email, std::string_view password,
                                         std::string_view lang) {
  model::Customer c;
  c.Email = std::string(email);
  c.Password = *auth::HashPassword(password, 4);  // the cost does not matter to these tests
  c.FirstName = "Jan";
  c.LastName = "Nowak";
  c.EmailVerified = true;
  c.Lang = std::string(lang);
  auto inserted = RunSync(auth::AccountsStore(pool_).Insert(c, now()));
  // Throws because a gtest ASSERT cannot be used in a function that returns a value.
  if (!inserted) throw std::runtime_error("insertLocal: " + inserted.error().text());
  return c;
}

}  // namespace qel::test
