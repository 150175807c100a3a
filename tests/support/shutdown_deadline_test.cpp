/*
 * Runs the server as a child process and measures how long it takes to exit after SIGTERM. start
 * comes first, as it sets the port_ and server_ that the other methods use. post blocks until its
 * exchange ends, so a request meant to hang must run on a different thread from
 * expectExitAtTheDeadline.
 */
#include "support/shutdown_deadline_test.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <optional>

namespace qel::test {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

void ShutdownDeadlineTest::TearDown() {
  // server_ is null when start never ran. The child has to end before the base class removes its
  // working directory.
  if (server_) server_->Terminate();
  ServerDbTest::TearDown();
}

void ShutdownDeadlineTest::start(const std::map<std::string, std::string>& env) {
  port_ = FreePort();
  ServerProcessOptions o = serverOptions(port_, "shutdown-deadline-test-secret-of-32-bytes");
  o.env.insert({{"AUTH_JWT_EXPIRATION", "900"},
                {"AUTH_REFRESH_EXPIRATION", "86400"},
                {"THROTTLE_REGISTER_LIMIT", "0"},
                {"THROTTLE_LOGIN_ACCOUNT_LIMIT", "0"},
                {"THROTTLE_LOGIN_ADDRESS_LIMIT", "0"}});
  // Assignment replaces a key that insert would keep, so the caller's value wins over the defaults
  // above.
  for (const auto& [k, v] : env) o.env[k] = v;
  server_ = std::make_unique<ServerProcess>(o);
  // A failure here only leaves start; the calling test goes on unless it checks HasFatalFailure.
  ASSERT_TRUE(server_->WaitForPort(port_, std::chrono::seconds(60))) << server_->stderrText();
}

void ShutdownDeadlineTest::expectExitAtTheDeadline() {
  auto signalled = Clock::now();
  server_->Signal(SIGTERM);
  // The wait outlasts the upper bound, so an exit after 12 s fails with its measured time and not
  // as a time-out.
  std::optional<int> status = server_->Wait(std::chrono::seconds(30));
  auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - signalled);
  ASSERT_TRUE(status.has_value()) << "still running 30 s after SIGTERM";
  // Death by the signal itself would read as 128 + 15 = 143.
  EXPECT_EQ(*status, 1) << server_->stderrText();
  EXPECT_GE(took, milliseconds(10'000)) << "the work in flight had its ten seconds";
  EXPECT_LE(took, milliseconds(11'000)) << "the deadline holds whatever the other side does";
  std::string log = server_->stdoutText() + server_->stderrText();
  EXPECT_NE(log.find("Shutdown error: context deadline exceeded"), std::string::npos) << log;
}

HttpResult ShutdownDeadlineTest::post(std::string_view target, const boost::json::object& body,
                                      const std::string& bearer) {
  std::vector<std::pair<std::string, std::string>> headers{{"Content-Type", "application/json"},
                                                           {"Accept-Language", "en"}};
  if (!bearer.empty()) headers.emplace_back("Authorization", "Bearer " + bearer);
  // Longer than the shutdown: the answer, if any, comes from the server's end.
  return HttpCall(port_, "POST", target, headers, boost::json::serialize(body),
                  std::chrono::seconds(60));
}

std::string ShutdownDeadlineTest::demoToken() {
  HttpResult r = post("/api/v1/public/auth/login",
                      {{"email", "demo@zoreziva.localhost"}, {"password", "DemoPassword1"}});
  EXPECT_EQ(r.status, 200) << r.body;
  // With an empty token, post sends no Authorization header.
  if (r.status != 200) return {};
  return std::string(boost::json::parse(r.body).at("access_token").as_string());
}

}  // namespace qel::test
