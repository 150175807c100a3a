// SIGTERM while registrations fill the bcrypt lane with more than ten seconds of hashing: what
// is still queued at the shutdown deadline is dropped and answered with its error, the process
// ends within the deadline plus a second, and every account that was stored is stored whole.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "support/shutdown_deadline_test.hpp"

namespace qel::test {
namespace {

using Clock = std::chrono::steady_clock;

// One bcrypt thread and room for this many hashes: tens of seconds of work at 50 ms or more
// each. The registrations are a few more, so the lane is full.
constexpr int kQueue = 400;
constexpr int kRegistrations = kQueue + 40;

class ShutdownWithAFullBcryptLane : public ShutdownDeadlineTest {};

TEST_F(ShutdownWithAFullBcryptLane, SigtermEndsTheProcessAtTheDeadline) {
  start({{"EMAIL_ENABLED", "false"},
         {"LANE_BCRYPT_THREADS", "1"},
         {"LANE_BCRYPT_QUEUE", std::to_string(kQueue)},
         {"SERVER_MAX_CONNECTIONS_PER_CLIENT", std::to_string(2 * kRegistrations)}});
  if (HasFatalFailure()) return;
  const std::string prefix = "shutdown." + std::to_string(::getpid()) + ".";

  std::atomic<int> refused{0};
  std::vector<int> status(kRegistrations, 0);
  std::vector<std::thread> clients;
  for (int i = 0; i < kRegistrations; ++i) {
    clients.emplace_back([&, i] {
      HttpResult r = post("/api/v1/public/auth/register",
                          {{"email", prefix + std::to_string(i) + "@example.com"},
                           {"password", "Zaq1Xsw2Cde3"},
                           {"confirm_password", "Zaq1Xsw2Cde3"},
                           {"first_name", "Ala"},
                           {"last_name", "Kot"}});
      status[i] = r.status;
      if (r.status == 503) ++refused;
    });
  }
  // However the test ends, the clients are answered (the server goes) and joined.
  struct JoinAtExit {
    ServerProcess& server;
    std::vector<std::thread>& threads;
    ~JoinAtExit() {
      server.Terminate();
      for (auto& t : threads) t.join();
    }
  } join{*server_, clients};
  // A refusal says the lane is full: the queue holds far more than ten seconds of hashing.
  auto until = Clock::now() + std::chrono::seconds(60);
  while (refused == 0 && Clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_GT(refused, 0) << "the bcrypt lane never filled";
  const int refusedWhileFull = refused;

  expectExitAtTheDeadline();
  for (auto& t : clients) t.join();
  clients.clear();

  // Each stored account is whole: a finished hash and its verification link. The abandoned
  // hashes stored nothing.
  auto rows = db().pool().query(
      "SELECT email, password, email_verification_token IS NOT NULL FROM qel_customers "
      "WHERE email LIKE ?",
      {prefix + "%"});
  ASSERT_TRUE(rows) << rows.error().text();
  for (const auto& row : *rows) {
    EXPECT_TRUE(row.str(1).starts_with("$2b$10$") && row.str(1).size() == 60) << row.str(0);
    EXPECT_TRUE(row.boolean(2)) << row.str(0);
  }
  int created = 0;
  for (int s : status) created += s == 201 ? 1 : 0;
  EXPECT_GE(static_cast<int>(rows->size()), created);
  EXPECT_LT(static_cast<int>(rows->size()), kRegistrations - refusedWhileFull)
      << "the work still queued at the deadline was dropped";
}

}  // namespace
}  // namespace qel::test
