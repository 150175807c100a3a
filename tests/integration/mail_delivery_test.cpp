// Mail delivery against the real test SMTP server (aiosmtpd): every mail read back with Python's
// email package, PLAIN authentication, STARTTLS with a test certificate, and the failures —
// mail off, server down, refused credentials, no authentication, header injection, and a
// non-loopback server without STARTTLS, which must never see the credentials.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "core/client_errors.hpp"
#include "core/log.hpp"
#include "db/pool.hpp"
#include "i18n/lang_service.hpp"
#include "i18n/translations_store.hpp"
#include "mail/email_service.hpp"
#include "support/email_rows.hpp"
#include "support/lane_hold.hpp"
#include "support/smtp_server.hpp"

namespace qel::mail {
namespace {

// A fixed text of 64 characters, so the tests can look for it in the links and for its absence in
// the log.
const std::string kToken = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

using test::EmailRow;

// A listening socket on 127.0.0.1 that never answers: shows whether anyone connected.
class SilentListener {
 public:
  SilentListener() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in the address is still 0, so the kernel picks a free one; getsockname below reads
    // back which.
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    // Connections complete in the backlog without an accept, so a client can connect here and then
    // gets no answer.
    listen(fd_, 4);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~SilentListener() { close(fd_); }
  int port() const { return port_; }
  // A waiting connection makes a listening socket readable, so poll reports it without accepting
  // it. After waitMs milliseconds with none the answer is false.
  bool connectionPending(int waitMs) const {
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, waitMs) > 0;
  }
  // Lent to PlainOnlyServer for accept and shutdown; closing it stays with this class.
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A port on which nothing listens.
int closedPort() {
  SilentListener l;
  // The number is copied out before the destructor closes the socket, so the caller gets a port
  // that was free a moment ago and now has no listener.
  return l.port();
}

// Holds what an EmailService needs apart from its configuration: a language service and a lane. It
// also fills the translation store and collects log records, so tests can check both the mail and
// what was logged about it.
class MailDelivery : public ::testing::Test {
 protected:
  void SetUp() override {
    // The database is out of reach here, so every language lookup fails and mails go out in
    // language 1; the language choice itself is tested against MariaDB elsewhere.
    config::DatabaseConfig dbCfg;
    dbCfg.Host = "127.0.0.1";
    dbCfg.Port = closedPort();
    dbCfg.User = "nobody";
    dbCfg.Name = "none";
    dbCfg.MaxOpenConns = 2;
    // The pool has to be lazy, since nothing listens on the chosen port and SetUp must still
    // succeed.
    pool_ = db::Pool::Lazy(dbCfg);
    repo_ = std::make_unique<i18n::LangsRepo>(*pool_);
    langs_ = std::make_unique<i18n::LangService>(*repo_);
    // Only some keys are present, and the two languages have different ones. A key left out, such
    // as the greeting, shows up in the mail as the key itself, which the tests rely on.
    std::vector<model::Translation> rows = {
        EmailRow(1, "email_verification_subject", "Potwierdź adres <e-mail> & \"więcej\""),
        EmailRow(1, "email_verification_title", "Witaj <b>w</b> sklepie"),
        EmailRow(1, "email_verify_button", "Potwierdź"),
        EmailRow(1, "email_footer", "Stopka"),
        EmailRow(2, "email_verification_subject", "Verify your address"),
        EmailRow(2, "email_admin_notification_title", "New account"),
    };
    ASSERT_TRUE(i18n::TransStore().LoadTranslations(rows));
    // The sink holds a pointer to this fixture, so TearDown must reset it before the fixture is
    // destroyed.
    log::SetSink([this](std::string_view record) {
      std::lock_guard lock(logMu_);
      logs_.emplace_back(record);
    });
  }
  void TearDown() override { log::ResetSink(); }

  // Returns a copy made under the lock, so a test can go through the lines while further records
  // may still arrive.
  std::vector<std::string> logs() {
    std::lock_guard lock(logMu_);
    return logs_;
  }
  // One mail of each kind to a@example.com: a plain one, verification, reset, the notice.
  static std::vector<Result<void>> sendEachKind(EmailService& svc) {
    // Each mail is finished before the next one starts, so results and log lines come in this
    // fixed order. The full lane test depends on it when it reads its lines by index.
    std::vector<Result<void>> out;
    out.push_back(RunSync(svc.SendEmail("a@example.com", "s", "b")));
    out.push_back(
        RunSync(svc.SendVerificationEmail("a@example.com", kToken, "https://bo.example", "en")));
    out.push_back(
        RunSync(svc.SendPasswordResetEmail("a@example.com", kToken, "https://bo.example", "pl")));
    out.push_back(
        RunSync(svc.SendNewUserAdminNotification("a@example.com", "A", "https://bo.example")));
    return out;
  }
  // The service keeps a reference to cfg, so cfg must outlive it. A temporary configuration works
  // only when the service is also used up within the same expression.
  EmailService service(const config::EmailConfig& cfg) { return EmailService(cfg, *langs_, lane_); }

  // Shared by all services a test creates, so holding this one lane makes each of them busy.
  Lane lane_{"mail", 2, 16};
  // Members are destroyed in reverse order, so langs_ goes before the repository it was built on,
  // and that before its pool.
  std::unique_ptr<db::Pool> pool_;
  std::unique_ptr<i18n::LangsRepo> repo_;
  std::unique_ptr<i18n::LangService> langs_;
  std::mutex logMu_;
  std::vector<std::string> logs_;
};

std::string currentYear() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  // tm_year counts from 1900, so 2024 is stored as 124.
  return std::to_string(tm.tm_year + 1900);
}

TEST_F(MailDelivery, VerificationMailArrivesWholeAndDecodes) {
  test::SmtpServer server;
  config::EmailConfig cfg = server.emailConfig();
  // A name outside ASCII has to survive twice: encoded in the From header and as UTF-8 in the
  // footer of the body.
  cfg.FromName = "Zoreziva Sklep Ł";
  ASSERT_TRUE(RunSync(
      service(cfg).SendVerificationEmail("jan@example.com", kToken, "https://bo.example", "en")));
  auto mails = server.waitForMessages(1);
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0].mailFrom, "no-reply@qel.test");
  EXPECT_EQ(mails[0].rcptTos, std::vector<std::string>{"jan@example.com"});
  // The server saw a login, so the mail did not go out unauthenticated.
  EXPECT_EQ(mails[0].authLogin, server.user());

  test::DecodedMail d = test::DecodeMime(mails[0].raw);
  // The streamed part is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(d.defects.empty()) << d.defects.front();
  EXPECT_EQ(d.header("To"), "jan@example.com");
  EXPECT_EQ(d.fromName, "Zoreziva Sklep Ł");
  EXPECT_EQ(d.fromAddress, "no-reply@qel.test");
  // No language "en" can be found, so the mail is in language 1; the subject is plain text.
  EXPECT_EQ(d.header("Subject"), "Potwierdź adres <e-mail> & \"więcej\"");
  EXPECT_EQ(d.contentType, "text/html");
  EXPECT_EQ(d.charset, "utf-8");
  EXPECT_EQ(d.transferEncoding, "base64");
  EXPECT_FALSE(d.header("Date").empty());
  EXPECT_FALSE(d.header("Message-ID").empty());

  // The link carries the language passed by the caller, en, even though the texts come from
  // language 1.
  const std::string link = "https://bo.example/en/verify-email?token=" + std::string(kToken);
  EXPECT_NE(d.body.find("<a href=\"" + link + "\" class=\"button\">Potwierdź</a>"),
            std::string::npos);
  EXPECT_NE(d.body.find("<div class=\"link-container\">" + link + "</div>"), std::string::npos);
  // In the HTML the markup of a translation is escaped, while the Subject header above keeps its
  // angle brackets and quotes as they are.
  EXPECT_NE(d.body.find("<title>Witaj &lt;b&gt;w&lt;/b&gt; sklepie</title>"), std::string::npos);
  EXPECT_NE(d.body.find("<p>\u00a9 " + currentYear() + " Zoreziva Sklep Ł Stopka</p>"),
            std::string::npos);
  // The greeting has no row in the fixture, so its key appears, with the component name in front.
  EXPECT_NE(d.body.find("<p>email.email_greeting</p>"), std::string::npos);
  EXPECT_TRUE(logs().empty());
}

TEST_F(MailDelivery, ResetLinksKeepTheirPartsAsGivenAndMissingSubjectShowsItsKey) {
  test::SmtpServer server;
  const config::EmailConfig cfg = server.emailConfig();  // the service keeps a reference
  EmailService svc = service(cfg);
  struct Case {
    std::string_view baseURL, lang, link;
  };
  // An empty language becomes en, but nothing else is adjusted: a trailing slash gives a double
  // one, the unknown xx stays in the path, and a base without a scheme gets none.
  const Case cases[] = {
      {"https://bo.example", "", "https://bo.example/en/reset-password?token="},
      {"https://bo.example/", "pl", "https://bo.example//pl/reset-password?token="},
      {"https://bo.example", "xx", "https://bo.example/xx/reset-password?token="},
      {"bo.example", "en", "bo.example/en/reset-password?token="},
  };
  for (const auto& c : cases) {
    auto r = RunSync(svc.SendPasswordResetEmail("ewa@example.com", kToken, std::string(c.baseURL),
                                                std::string(c.lang)));
    ASSERT_TRUE(r) << c.baseURL << " " << c.lang << ": " << r.error().text();
  }
  auto mails = server.waitForMessages(std::size(cases));
  ASSERT_EQ(mails.size(), std::size(cases));
  // The mails were sent one after another, each waited for, so mail i belongs to case i.
  for (size_t i = 0; i < mails.size(); ++i) {
    test::DecodedMail d = test::DecodeMime(mails[i].raw);
    std::string link = std::string(cases[i].link) + std::string(kToken);
    EXPECT_EQ(d.header("Subject"), "email.email_password_reset_subject");
    EXPECT_NE(d.body.find("<a href=\"" + link + "\" class=\"button\">"), std::string::npos) << link;
    EXPECT_NE(d.body.find("<div class=\"link-container\">" + link + "</div>"), std::string::npos);
  }
}

TEST_F(MailDelivery, AdminNoticeGoesToTheAdministratorWithTheFixedSubject) {
  test::SmtpServer server;
  config::EmailConfig cfg = server.emailConfig();
  ASSERT_TRUE(RunSync(service(cfg).SendNewUserAdminNotification(
      "new@example.com", "<b>Jan</b> Kowalski", "https://bo.example")));
  auto mails = server.waitForMessages(1);
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0].rcptTos, std::vector<std::string>{"admin@qel.test"});
  test::DecodedMail d = test::DecodeMime(mails[0].raw);
  EXPECT_EQ(d.header("To"), "admin@qel.test");
  EXPECT_EQ(d.header("Subject"), "New User Registration - Repository Assignment Required");
  // The fixture has this title only in language 2, so the text comes from there and not from
  // language 1 as in the verification mail.
  EXPECT_NE(d.body.find("<title>New account</title>"), std::string::npos);
  // The name is given by the new user, so its markup must arrive escaped.
  EXPECT_NE(d.body.find("<strong>Name:</strong> &lt;b&gt;Jan&lt;/b&gt; Kowalski</p>"),
            std::string::npos);
  EXPECT_NE(d.body.find("<strong>Email:</strong> new@example.com</p>"), std::string::npos);
  EXPECT_NE(d.body.find("href=\"https://bo.example/admin/users\""), std::string::npos);

  // No administrator address: nothing is sent and nothing fails, even with mail off.
  cfg.AdminEmail.clear();
  EXPECT_TRUE(RunSync(service(cfg).SendNewUserAdminNotification("a@example.com", "A", "x")));
  // With mail off and an administrator address set, the same call fails with ErrEmailDisabled.
  // Success here shows that the missing address is decided first.
  cfg.Enabled = false;
  EXPECT_TRUE(RunSync(service(cfg).SendNewUserAdminNotification("a@example.com", "A", "x")));
  // Waits for a second mail that must not come; the one counted is the notice delivered above.
  EXPECT_EQ(server.waitForMessages(2, std::chrono::milliseconds(300)).size(), 1u);
}

TEST_F(MailDelivery, MailOffFailsWithoutConnecting) {
  SilentListener listener;
  config::EmailConfig cfg;
  cfg.SMTPHost = "127.0.0.1";
  cfg.SMTPPort = listener.port();
  cfg.FromEmail = "no-reply@qel.test";
  // Must be set: without an administrator address the notice would succeed without sending, and
  // the loop below expects four failures.
  cfg.AdminEmail = "admin@qel.test";
  cfg.Enabled = false;
  EmailService svc = service(cfg);
  for (const Result<void>& r : sendEachKind(svc)) {
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is(ErrEmailDisabled));
    EXPECT_EQ(r.error().text(), "email service is disabled");
  }
  // Asked once, after all four attempts. A connection made by any of them would still be waiting
  // in the backlog.
  EXPECT_FALSE(listener.connectionPending(200));
}

// A full mail lane: every mail is refused at once with ErrServerBusy, never queued without
// bound, and each of the three mails says so in its log line.
TEST_F(MailDelivery, AFullLaneRefusesEveryMailAtOnceAndTheThreeMailsLogIt) {
  test::SmtpServer server;
  config::EmailConfig cfg = server.emailConfig();
  cfg.AdminEmail = "admin@qel.test";
  // A separate object, because svc refers to cfg and switching that off would change svc too.
  config::EmailConfig off = cfg;
  off.Enabled = false;
  EmailService svc = service(cfg);
  EXPECT_FALSE(svc.busy());
  {
    // Keeps the lane full until the end of this block; after it the lane has room again.
    test::LaneHold hold(lane_);
    EXPECT_TRUE(svc.busy());
    EXPECT_FALSE(service(off).busy()) << "mail that is off never waits for the lane";
    // The bound tells a refusal from a wait: a mail that waited for room would hang here as long
    // as the lane is held.
    auto start = std::chrono::steady_clock::now();
    for (const Result<void>& r : sendEachKind(svc)) {
      ASSERT_FALSE(r);
      EXPECT_TRUE(r.error().is(ErrServerBusy)) << r.error().text();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  }
  std::vector<std::string> lines = logs();
  // Four mails were refused, but the plain SendEmail writes no log line of its own, so the first
  // line belongs to the verification mail.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find("verification email to \"a@example.com\" not sent: the server is busy"),
            std::string::npos)
      << lines[0];
  EXPECT_NE(lines[1].find("password reset email to \"a@example.com\" not sent: the server is busy"),
            std::string::npos)
      << lines[1];
  // The notice names the administrator it was meant for, not the new user's address.
  EXPECT_NE(lines[2].find("new user admin notification email to \"admin@qel.test\" not sent: the "
                          "server is busy"),
            std::string::npos)
      << lines[2];
  // The lane is free by now, so a mail that had been queued instead of refused would arrive within
  // this wait.
  EXPECT_TRUE(server.waitForMessages(1, std::chrono::milliseconds(300)).empty());
  // Once the lane has room the same service delivers.
  EXPECT_TRUE(RunSync(svc.SendEmail("a@example.com", "s", "b")));
  EXPECT_EQ(server.waitForMessages(1).size(), 1u);
}

TEST_F(MailDelivery, ServerDownGivesTheWrappedClientErrorAndOneLogLineWithoutTheLink) {
  config::EmailConfig cfg;
  cfg.SMTPHost = "127.0.0.1";
  cfg.SMTPPort = closedPort();
  cfg.FromEmail = "no-reply@qel.test";
  cfg.Enabled = true;
  auto r = RunSync(
      service(cfg).SendVerificationEmail("jan@example.com", kToken, "https://bo.example", "en"));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().text().starts_with("failed to send email: ")) << r.error().text();
  // Something must follow the prefix, so the cause of the failure is not lost.
  EXPECT_GT(r.error().text().size(), std::string_view("failed to send email: ").size());
  auto lines = logs();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("verification email to \"jan@example.com\" not sent: failed to send "
                          "email: "),
            std::string::npos)
      << lines[0];
  // Token and path are searched for separately, since a shortened link could contain one without
  // the other.
  EXPECT_EQ(lines[0].find(kToken), std::string::npos);
  EXPECT_EQ(lines[0].find("verify-email"), std::string::npos);
}

TEST_F(MailDelivery, RefusedCredentialsAndServersWithoutAuthenticationDeliverNothing) {
  {
    test::SmtpServer server;
    config::EmailConfig cfg = server.emailConfig();
    cfg.SMTPPassword = "wrong";
    auto r = RunSync(service(cfg).SendEmail("jan@example.com", "s", "<p>b</p>"));
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().text().starts_with("failed to send email: ")) << r.error().text();
    // With no credentials at all the mail must fail as well, and the shared wait below shows that
    // neither attempt delivered anything.
    cfg.SMTPUser.clear();
    cfg.SMTPPassword.clear();
    EXPECT_FALSE(RunSync(service(cfg).SendEmail("jan@example.com", "s", "<p>b</p>")));
    EXPECT_TRUE(server.waitForMessages(1, std::chrono::milliseconds(300)).empty());
  }
  {
    // This server offers no login. The mail has to fail instead of going out unauthenticated,
    // although the server is otherwise ready to take mail.
    test::SmtpServer open({.offerAuth = false});
    auto r = RunSync(service(open.emailConfig()).SendEmail("jan@example.com", "s", "<p>b</p>"));
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().text().starts_with("failed to send email: ")) << r.error().text();
    EXPECT_TRUE(open.waitForMessages(1, std::chrono::milliseconds(300)).empty());
  }
}

TEST_F(MailDelivery, AddressesWithLineBreaksAreRefused) {
  test::SmtpServer server;
  const config::EmailConfig cfg = server.emailConfig();
  EmailService svc = service(cfg);
  // CR LF, a lone LF and a lone CR are each tried, as any of them might end a line in the protocol
  // or the headers. The last address needs its explicit length: 15 characters, the NUL and the x
  // make 17, and without it the view would stop at the NUL and hold a valid address.
  const std::string_view addresses[] = {
      "jan@example.com\r\nBcc: evil@example.com", "jan@example.com\nRCPT TO:<evil@example.com>",
      "jan@example.com\rX: y",
      std::string_view("jan@example.com\0x", 17),  // a NUL would cut the address short
  };
  for (std::string_view to : addresses) {
    auto r =
        RunSync(svc.SendVerificationEmail(std::string(to), kToken, "https://bo.example", "en"));
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().text().starts_with("failed to send email: ")) << r.error().text();
  }
  config::EmailConfig badFrom = server.emailConfig();
  // The sender gets the same check as the recipient, since it too ends up in the SMTP dialogue and
  // in a header.
  badFrom.FromEmail = "no-reply@qel.test\r\nBcc: evil@example.com";
  EXPECT_FALSE(RunSync(service(badFrom).SendEmail("jan@example.com", "s", "b")));
  // One wait covers all refused mails above, as they went to the same server.
  EXPECT_TRUE(server.waitForMessages(1, std::chrono::milliseconds(300)).empty());
}

TEST_F(MailDelivery, StartTlsWithTrustedCertificateAndRefusedWithout) {
  test::TestCertificate cert = test::MakeTestCertificate();
  test::SmtpServer server({.certFile = cert.certFile, .keyFile = cert.keyFile});
  config::EmailConfig cfg = server.emailConfig();

  // Not trusted: the TLS handshake fails and nothing goes out.
  auto untrusted = RunSync(service(cfg).SendEmail("jan@example.com", "s", "<p>b</p>"));
  ASSERT_FALSE(untrusted);
  EXPECT_TRUE(untrusted.error().text().starts_with("failed to send email: "));
  EXPECT_TRUE(server.waitForMessages(1, std::chrono::milliseconds(300)).empty());

  // The server's own certificate now serves as the client's CA file, which is the only change from
  // the refused attempt.
  cfg.SMTPCAFile = cert.certFile;
  // The certificate has to match the host both as an address and as a name.
  for (std::string_view host : {"127.0.0.1", "localhost"}) {
    cfg.SMTPHost = host;
    auto r = RunSync(service(cfg).SendEmail("jan@example.com", "Über", "<p>b</p>"));
    ASSERT_TRUE(r) << host << ": " << r.error().text();
  }
  auto mails = server.waitForMessages(2);
  // Only the two sent with the CA file; the untrusted attempt left nothing behind.
  ASSERT_EQ(mails.size(), 2u);
  for (const auto& m : mails) {
    EXPECT_TRUE(m.tls);
    EXPECT_EQ(m.authLogin, server.user());
    EXPECT_EQ(test::DecodeMime(m.raw).header("Subject"), "Über");
  }
}

// Offers AUTH PLAIN but no STARTTLS and records every line the client sends.
class PlainOnlyServer {
 public:
  PlainOnlyServer() {
    // Started in the constructor's body and not in the member initialisation: thread_ is declared
    // before mu_ and lines_, which serve() uses and which must exist first.
    thread_ = std::thread([this] { serve(); });
  }
  ~PlainOnlyServer() {
    // Wakes serve() if it is still waiting for a client; accept then fails and the thread ends, so
    // the join need not sit out the ten seconds. The join must come before the members the thread
    // uses are destroyed.
    shutdown(listener_.fd(), SHUT_RDWR);
    thread_.join();
  }
  int port() const { return listener_.port(); }
  std::vector<std::string> received() {
    std::lock_guard lock(mu_);
    return lines_;
  }

 private:
  void serve() {
    // One client is served, and the thread gives up if none connects within ten seconds.
    if (!listener_.connectionPending(10000)) return;
    int c = accept(listener_.fd(), nullptr, nullptr);
    if (c < 0) return;
    auto say = [c](std::string_view s) { (void)!write(c, s.data(), s.size()); };
    say("220 plain-only ESMTP\r\n");
    std::string buf;
    char chunk[512];
    for (;;) {
      pollfd p{c, POLLIN, 0};
      // Five seconds of silence end the session, so a client that stops talking cannot keep the
      // thread alive.
      if (poll(&p, 1, 5000) <= 0) break;
      ssize_t n = read(c, chunk, sizeof chunk);
      if (n <= 0) break;
      buf.append(chunk, static_cast<size_t>(n));
      // A read may bring part of a line or several at once. Complete lines are taken off the front
      // and the rest waits: from EHLO x, CR LF, QU one line is handled and QU stays in buf for the
      // next read.
      for (size_t eol; (eol = buf.find("\r\n")) != std::string::npos; buf.erase(0, eol + 2)) {
        std::string line = buf.substr(0, eol);
        {
          // Held only for the push, so received() can be called while the session is still
          // running. The line is recorded before the reply, so a client that has its answer finds
          // the line already stored.
          std::lock_guard lock(mu_);
          lines_.push_back(line);
        }
        if (line.starts_with("EHLO")) {
          // The hyphen after 250 announces another line and the space marks the last. AUTH is
          // offered and STARTTLS is missing, which is the situation under test.
          say("250-plain-only\r\n250 AUTH PLAIN LOGIN\r\n");
        } else if (line.starts_with("QUIT")) {
          say("221 bye\r\n");
        } else {
          // Any other command is refused, but it has been recorded above, so an attempt at AUTH
          // would still be visible to the test.
          say("502 not here\r\n");
        }
      }
    }
    close(c);
  }

  SilentListener listener_;
  std::thread thread_;
  std::mutex mu_;
  std::vector<std::string> lines_;
};

TEST_F(MailDelivery, NonLoopbackServerWithoutStartTlsNeverSeesTheCredentials) {
  PlainOnlyServer server;
  config::EmailConfig cfg;
  // The IPv4-mapped form reaches the local server but does not count as the loopback host.
  cfg.SMTPHost = "::ffff:127.0.0.1";
  cfg.SMTPPort = server.port();
  // Credentials are set so that there is something to send; the server offers AUTH PLAIN and would
  // receive them if the client took up the offer.
  cfg.SMTPUser = "user";
  cfg.SMTPPassword = "secret";
  cfg.FromEmail = "no-reply@qel.test";
  cfg.Enabled = true;
  auto r = RunSync(service(cfg).SendEmail("jan@example.com", "s", "b"));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().text().starts_with("failed to send email: ")) << r.error().text();
  auto lines = server.received();
  // Shows that the client did connect and talk. Without it the loop below would pass on an empty
  // list.
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(lines[0].starts_with("EHLO"));
  // Neither a login nor the start of a mail may appear: the client has to give up, not fall back
  // to sending without authentication.
  for (const auto& l : lines) {
    EXPECT_FALSE(l.starts_with("AUTH")) << l;
    EXPECT_FALSE(l.starts_with("MAIL")) << l;
  }
}

}  // namespace
}  // namespace qel::mail
