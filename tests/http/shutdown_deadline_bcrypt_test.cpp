// SIGTERM while registrations fill the bcrypt lane with more than ten seconds of hashing: what
// is still queued at the shutdown deadline is dropped and answered with its error, the process
// ends within the deadline plus a second, and every account that was stored is stored whole.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/shutdown_deadline_test.hpp"

namespace qel::test {
namespace {

using Clock = std::chrono::steady_clock;

// One bcrypt thread and room for this many hashes: tens of seconds of work at 50 ms or more
// each. The registrations are a few more, so the lane is full.
constexpr int kQueue = 400;
constexpr int kRegistrations = kQueue + 40;

// Connects and sends `request` whole without waiting for the answer; -1 on failure.
int sendRequest(int port, const std::string& request) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
          static_cast<ssize_t>(request.size())) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  return fd;
}

// What the server wrote before it closed the connection (or went away).
std::string readToEnd(int fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return out;
    out.append(buf, static_cast<size_t>(n));
  }
}

class ShutdownWithAFullBcryptLane : public ShutdownDeadlineTest {};

TEST_F(ShutdownWithAFullBcryptLane, SigtermEndsTheProcessAtTheDeadline) {
  start({{"EMAIL_ENABLED", "false"},
         {"LANE_BCRYPT_THREADS", "1"},
         {"LANE_BCRYPT_QUEUE", std::to_string(kQueue)},
         {"SERVER_MAX_CONNECTIONS_PER_CLIENT", std::to_string(2 * kRegistrations)}});
  if (HasFatalFailure()) return;
  const std::string prefix = "shutdown." + std::to_string(::getpid()) + ".";

  // Sent from one thread, the answers read only after the exit: hundreds of waiting client
  // threads would starve the server on a two-core machine.
  std::vector<int> sockets;
  struct CloseAtExit {
    std::vector<int>& fds;
    ~CloseAtExit() {
      for (int fd : fds) ::close(fd);
    }
  } closeAtExit{sockets};
  for (int i = 0; i < kRegistrations; ++i) {
    std::string body = boost::json::serialize(
        boost::json::object{{"email", prefix + std::to_string(i) + "@example.com"},
                            {"password", "Zaq1Xsw2Cde3"},
                            {"confirm_password", "Zaq1Xsw2Cde3"},
                            {"first_name", "Ala"},
                            {"last_name", "Kot"}});
    int fd = sendRequest(port_,
                         "POST /api/v1/public/auth/register HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                         "Content-Type: application/json\r\nConnection: close\r\n"
                         "Content-Length: " +
                             std::to_string(body.size()) + "\r\n\r\n" + body);
    ASSERT_GE(fd, 0) << "registration " << i;
    sockets.push_back(fd);
  }
  // A refusal says the lane is full: the queue holds far more than ten seconds of hashing.
  ASSERT_TRUE(server_->WaitForOutput("failed to hash password: the server is busy",
                                     std::chrono::seconds(60)))
      << "the bcrypt lane never filled";

  expectExitAtTheDeadline();

  int created = 0;
  for (int fd : sockets) created += ParseHttpResponse(readToEnd(fd)).status == 201 ? 1 : 0;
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
  EXPECT_GE(static_cast<int>(rows->size()), created);
  EXPECT_LT(static_cast<int>(rows->size()), kQueue)
      << "the work still queued at the deadline was dropped";
}

}  // namespace
}  // namespace qel::test
