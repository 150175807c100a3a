// SIGTERM while registration mails wait for an SMTP relay that accepted the connection and never
// greets, one sender for all of them: the send in flight is abandoned and the queued ones are
// dropped at the shutdown deadline, the process ends within it plus a second, no byte of any
// mail has left, and every account is stored whole.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "support/shutdown_deadline_test.hpp"
#include "support/smtp_server.hpp"
#include "support/tcp_relay.hpp"

namespace qel::test {
namespace {

using Clock = std::chrono::steady_clock;

// A silent server costs each send its ten-second connect time-out: with one sender, three
// mails are half a minute of waiting, well past the deadline whenever the signal comes.
constexpr int kMails = 3;

class ShutdownWhileTheMailServerIsSilent : public ShutdownDeadlineTest {
 protected:
  void TearDown() override {
    ShutdownDeadlineTest::TearDown();
    if (relay_) relay_->stop();
  }

  std::uint64_t storedAccounts(const std::string& prefix) {
    auto rows = db().pool().query(
        "SELECT COUNT(*) FROM qel_customers WHERE email LIKE ? AND password LIKE '$2b$10$%' "
        "AND email_verification_token IS NOT NULL",
        {prefix + "%"});
    return rows && !rows->empty() ? (*rows)[0].u64(0) : 0;
  }

  SmtpServer smtp_;
  std::unique_ptr<TcpRelay> relay_;
};

TEST_F(ShutdownWhileTheMailServerIsSilent, SigtermEndsTheProcessAtTheDeadline) {
  // Paused: the connection is accepted, and the mail server's greeting never gets through.
  relay_ = std::make_unique<TcpRelay>(smtp_.port());
  ASSERT_TRUE(relay_->start());
  relay_->pause();
  start({{"EMAIL_ENABLED", "true"},
         {"EMAIL_SMTP_HOST", "127.0.0.1"},
         {"EMAIL_SMTP_PORT", std::to_string(relay_->port())},
         {"EMAIL_SMTP_USER", smtp_.user()},
         {"EMAIL_SMTP_PASSWORD", smtp_.password()},
         {"EMAIL_FROM", "no-reply@qel.test"},
         {"LANE_MAIL_THREADS", "1"}});
  if (HasFatalFailure()) return;
  const std::string prefix = "silent-mail." + std::to_string(::getpid()) + ".";

  std::vector<std::thread> clients;
  struct JoinAtExit {
    ServerProcess& server;
    std::vector<std::thread>& threads;
    ~JoinAtExit() {
      server.Terminate();
      for (auto& t : threads) t.join();
    }
  } join{*server_, clients};
  for (int i = 0; i < kMails; ++i) {
    clients.emplace_back([&, i] {
      (void)post("/api/v1/public/auth/register",
                 {{"email", prefix + std::to_string(i) + "@example.com"},
                  {"password", "Zaq1Xsw2Cde3"},
                  {"confirm_password", "Zaq1Xsw2Cde3"},
                  {"first_name", "Ala"},
                  {"last_name", "Kot"}});
    });
  }
  // Every account is stored before its mail is handed over, and the first mail is on its way.
  auto until = Clock::now() + std::chrono::seconds(30);
  while ((storedAccounts(prefix) < kMails || relay_->accepted() == 0) && Clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(storedAccounts(prefix), static_cast<std::uint64_t>(kMails));
  ASSERT_GE(relay_->accepted(), 1);

  expectExitAtTheDeadline();
  // The server is gone: whatever the relay still holds reaches the mail server now, and it is
  // not a mail.
  relay_->resume();
  relay_->stop();
  EXPECT_TRUE(smtp_.messages().empty());
  EXPECT_EQ(storedAccounts(prefix), static_cast<std::uint64_t>(kMails));
}

}  // namespace
}  // namespace qel::test
