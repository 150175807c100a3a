// SIGTERM while a password-reset mail waits for an SMTP relay that accepted the connection and
// never greets: the send is abandoned at the shutdown deadline, the process ends within it plus
// a second, no byte of the mail has left, and the account holds its reset link whole.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>

#include "support/shutdown_deadline_test.hpp"
#include "support/smtp_server.hpp"
#include "support/tcp_relay.hpp"

namespace qel::test {
namespace {

using Clock = std::chrono::steady_clock;

class ShutdownWhileTheMailServerIsSilent : public ShutdownDeadlineTest {
 protected:
  void TearDown() override {
    ShutdownDeadlineTest::TearDown();
    if (relay_) relay_->stop();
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
         {"EMAIL_FROM", "no-reply@qel.test"}});
  if (HasFatalFailure()) return;

  auto forgot = std::async(std::launch::async, [&] {
    return post("/api/v1/public/auth/forgot-password", {{"email", "demo@zoreziva.localhost"}});
  });
  auto until = Clock::now() + std::chrono::seconds(30);
  while (relay_->accepted() == 0 && Clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(relay_->accepted(), 1u) << "the mail is on its way to the silent relay";

  expectExitAtTheDeadline();
  (void)forgot.get();
  // The server is gone: whatever the relay still holds reaches the mail server now, and it is
  // not a mail.
  relay_->resume();
  relay_->stop();
  EXPECT_TRUE(smtp_.messages().empty());
  auto rows = db().pool().query(
      "SELECT password_reset_token IS NULL, password_reset_expires IS NULL, "
      "last_password_reset_request IS NULL FROM qel_customers WHERE email = ?",
      {std::string("demo@zoreziva.localhost")});
  ASSERT_TRUE(rows && rows->size() == 1);
  EXPECT_FALSE((*rows)[0].boolean(0));
  EXPECT_FALSE((*rows)[0].boolean(1));
  EXPECT_FALSE((*rows)[0].boolean(2));
}

}  // namespace
}  // namespace qel::test
