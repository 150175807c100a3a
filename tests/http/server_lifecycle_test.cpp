// The built server program from start to exit: start lines and warnings, the settings that reach
// the HTTP server (connection caps, body budget), the layers seen over the wire,
// SIGTERM/SIGINT with and without a request in flight, and a port already taken.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <thread>

#include "support/server_process.hpp"

namespace qel::test {
namespace {

using namespace std::chrono_literals;

// Opens a blocking loopback connection and hands its descriptor to the caller, who has to close
// it. A failed connect closes the socket here and gives -1, so there is then nothing to release.
// The tests use it where one connection must stay open or carry a request in pieces.
int connectTo(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Sets up a work directory and a port but starts no server: a test builds its own ServerProcess,
// so it can first change the environment that options() returns.
class Lifecycle : public ::testing::Test {
 protected:
  void SetUp() override {
    if (ServerBinary().empty()) GTEST_SKIP() << "QEL_SERVER_BIN is not set";
    // The process id keeps test programs running side by side out of one another's directory.
    // Tests within one process get the same name again, which works because TearDown removes the
    // directory in between.
    dir_ = std::filesystem::temp_directory_path() / ("qel_lifecycle_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    port_ = FreePort();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  ServerProcessOptions options() const {
    ServerProcessOptions o;
    o.workDir = dir_;
    o.env = {{"SERVER_HOST", "127.0.0.1"},
             {"SERVER_PORT", std::to_string(port_)},
             // No database: the server must start and serve all the same.
             {"DB_HOST", "127.0.0.1"},
             {"DB_PORT", "1"}};
    return o;
  }

  std::filesystem::path dir_;
  int port_ = 0;
};

TEST_F(Lifecycle, StartsOnTheConfiguredAddressServesAndExitsCleanlyOnSigterm) {
  ServerProcess server(options());
  ASSERT_TRUE(server.WaitForPort(port_)) << server.stderrText();
  const std::string addr = "127.0.0.1:" + std::to_string(port_);

  // The request carries no credentials and still gets 200, so a preflight is answered without a
  // login. From here on the local name hides the fixture's options().
  auto options = HttpCall(port_, "OPTIONS", "/api/v1/restricted/anything");
  EXPECT_EQ(options.status, 200);
  EXPECT_EQ(options.body, "OK");
  EXPECT_EQ(options.header("Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(options.header("Access-Control-Allow-Methods"), "GET, POST, PUT, DELETE, OPTIONS");
  EXPECT_EQ(options.header("Access-Control-Allow-Headers"), "Content-Type, Authorization");

  auto notAllowed = HttpCall(port_, "POST", "/api/v1/langs");
  EXPECT_EQ(notAllowed.status, 405);
  EXPECT_EQ(notAllowed.header("Allow"), "GET, HEAD");
  EXPECT_EQ(notAllowed.body, R"({"error":"Method Not Allowed"})");
  EXPECT_EQ(notAllowed.header("Access-Control-Allow-Origin"), "*");

  auto head = HttpCall(port_, "HEAD", "/health");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_NE(head.header("Content-Length"), "0");

  // Access lines leave while the server runs, not only at exit.
  EXPECT_TRUE(server.WaitForOutput("OPTIONS /api/v1/restricted/anything\n", 2s))
      << server.stdoutText();

  // The process has to be gone before its standard error is read, since the shutdown lines checked
  // below are written on the way out.
  EXPECT_EQ(server.Terminate(), 0);
  const std::string err = server.stderrText();
  EXPECT_NE(err.find("Starting server on " + addr + "\n"), std::string::npos) << err;
  EXPECT_NE(err.find("Swagger UI available at http://" + addr + "/swagger/index.html\n"),
            std::string::npos) << err;
  EXPECT_NE(err.find("OpenAPI JSON available at http://" + addr + "/openapi.json\n"),
            std::string::npos) << err;
  EXPECT_NE(err.find("Shutting down server...\n"), std::string::npos) << err;
  EXPECT_NE(err.find("Server exited cleanly\n"), std::string::npos) << err;
  // This line reports a listen that failed, as the port-in-use test shows, so a requested shutdown
  // must not produce it.
  EXPECT_EQ(err.find("Server stopped"), std::string::npos) << err;

  // Access lines go to standard output, one per request.
  const std::string out = server.stdoutText();
  // The time and the duration vary and are matched by pattern. The 405 line has its message after
  // the path, while the 200 line below ends right after the path, which the final newline pins
  // down.
  EXPECT_TRUE(std::regex_search(
      out, std::regex(R"(\[\d\d:\d\d:\d\d\] 127\.0\.0\.1 405 - \S+ POST /api/v1/langs Method Not Allowed\n)")))
      << out;
  EXPECT_TRUE(std::regex_search(out, std::regex(R"(\] 127\.0\.0\.1 200 - \S+ OPTIONS /api/v1/restricted/anything\n)")))
      << out;
}

TEST_F(Lifecycle, AShortJwtSecretIsWarnedAboutOnceAndNeverShown) {
  struct Case {
    std::string secret;
    bool warned;
  };
  // 31 bytes is the longest secret still warned about, and 32 the shortest accepted in silence.
  const std::vector<Case> cases = {{"short-secret-value-123", true},
                                   {std::string(31, 'k'), true},
                                   {std::string(32, 'k'), false}};
  for (const Case& c : cases) {
    ServerProcessOptions o = options();
    o.env["AUTH_JWT_SECRET"] = c.secret;
    // The cases share one port, so this server has to exit, through Terminate below, before the
    // next turn starts another.
    ServerProcess server(o);
    ASSERT_TRUE(server.WaitForPort(port_)) << server.stderrText();
    EXPECT_EQ(server.Terminate(), 0);
    const std::string err = server.stderrText();
    size_t warnings = 0;
    for (size_t at = err.find("shorter than 32 bytes"); at != std::string::npos;
         at = err.find("shorter than 32 bytes", at + 1)) {
      ++warnings;
    }
    EXPECT_EQ(warnings, c.warned ? 1u : 0u) << err;
    EXPECT_EQ(err.find(c.secret), std::string::npos) << "the secret is never logged";
    EXPECT_EQ(server.stdoutText().find(c.secret), std::string::npos);
  }
}

TEST_F(Lifecycle, TheBodyBudgetIsASettingAndNonsenseFallsBackToTheDefault) {
  ServerProcessOptions o = options();
  o.env["SERVER_BODY_BUDGET"] = "1000";
  o.env["SERVER_MAX_CONNECTIONS"] = "0";
  ServerProcess server(o);
  ASSERT_TRUE(server.WaitForPort(port_)) << server.stderrText();
  // 2000 body bytes exceed a budget of 1000 even with nothing else in flight, so the answer is 503
  // and not one from the login route.
  auto over = HttpCall(port_, "POST", "/api/v1/public/auth/login",
                       {{"Content-Type", "application/json"}}, std::string(2000, ' '));
  EXPECT_EQ(over.status, 503);
  EXPECT_EQ(over.header("Retry-After"), "1");
  EXPECT_EQ(over.body, R"({"error":"Service Unavailable"})");
  EXPECT_EQ(HttpCall(port_, "GET", "/health").status, 200) << "a zero cap is not taken literally";
  EXPECT_EQ(server.Terminate(), 0);
  EXPECT_NE(server.stderrText().find(
                "WARN setting must be at least 1, using the default key=SERVER_MAX_CONNECTIONS"),
            std::string::npos)
      << server.stderrText();
}

TEST_F(Lifecycle, TheConnectionCapsAreSettings) {
  ServerProcessOptions o = options();
  o.env["SERVER_MAX_CONNECTIONS_PER_CLIENT"] = "1";
  ServerProcess server(o);
  ASSERT_TRUE(server.WaitForPort(port_)) << server.stderrText();
  // WaitForPort's own probe must be gone before the held connection counts.
  bool held = false;
  int fd = -1;
  // Tries for about a second. A connect can succeed while the server still counts the probe and
  // then drops the newcomer, so a connection counts as held once part of an answer has been read
  // from it. A failed try closes its descriptor before the next.
  for (int i = 0; i < 50 && !held; ++i) {
    fd = connectTo(port_);
    const std::string req = "GET /health HTTP/1.1\r\nHost: x\r\n\r\n";
    held = fd >= 0 && ::write(fd, req.data(), req.size()) > 0;
    char buf[512];
    held = held && ::read(fd, buf, sizeof buf) > 0;
    if (!held && fd >= 0) ::close(fd);
    if (!held) std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(held);
  // Status 0 means that no answer arrived. The held connection fills the cap of one even though
  // its own request is already answered.
  EXPECT_EQ(HttpCall(port_, "GET", "/health", {}, {}, 2s).status, 0) << "a second is closed";
  ::close(fd);
  bool served = false;
  for (int i = 0; i < 50 && !served; ++i) {
    served = HttpCall(port_, "GET", "/health").status == 200;
    if (!served) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(served);
  EXPECT_EQ(server.Terminate(), 0);
}

TEST_F(Lifecycle, ARequestInFlightAtSigtermCompletesBeforeTheExit) {
  ServerProcess server(options());
  ASSERT_TRUE(server.WaitForPort(port_)) << server.stderrText();
  // A request whose body is still arriving is in flight.
  int fd = connectTo(port_);
  ASSERT_GE(fd, 0);
  // Promises 10 body bytes and sends 5, which leaves the server waiting for the rest.
  std::string head = "POST /health HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\n01234";
  ASSERT_EQ(::send(fd, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
  // The server needs time to read the head; otherwise the signal could find a connection on which
  // no request has begun.
  std::this_thread::sleep_for(200ms);

  server.Signal(SIGTERM);
  // Waiting for the log line first makes the half second below count from the start of the
  // shutdown, not from the signal. An empty result from Wait means the process is still running.
  ASSERT_TRUE(server.WaitForOutput("Shutting down server...", 5s));
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(server.Wait(10ms), std::nullopt) << "the server must wait for the request";

  ASSERT_EQ(::send(fd, "56789", 5, MSG_NOSIGNAL), 5);
  std::string raw;
  char buf[4096];
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) raw.append(buf, static_cast<size_t>(n));
  ::close(fd);
  auto res = ParseHttpResponse(raw);
  // /health takes no POST, so 405 is the normal answer here, and it shows that the request was
  // still routed after the signal.
  EXPECT_EQ(res.status, 405) << raw;
  EXPECT_EQ(res.header("Connection"), "close");

  EXPECT_EQ(server.Wait(15s), 0);
  EXPECT_NE(server.stderrText().find("Server exited cleanly"), std::string::npos);
}

TEST_F(Lifecycle, SigintShutsDownLikeSigterm) {
  ServerProcess server(options());
  ASSERT_TRUE(server.WaitForPort(port_)) << server.stderrText();
  server.Signal(SIGINT);
  EXPECT_EQ(server.Wait(), 0);
  EXPECT_NE(server.stderrText().find("Server exited cleanly"), std::string::npos);
}

TEST_F(Lifecycle, APortAlreadyInUseIsLoggedAndTheProcessWaitsForItsSignal) {
  int blocker = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port_));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(blocker, 1), 0);

  ServerProcess server(options());
  // The log is watched here instead of the port, because a probe would reach the blocker and pass
  // for a started server.
  ASSERT_TRUE(server.WaitForOutput("Server stopped: ", 20s)) << server.stderrText();
  EXPECT_NE(server.stderrText().find("Server stopped: listen tcp 127.0.0.1:" +
                                     std::to_string(port_) + ": Address already in use"),
            std::string::npos)
      << server.stderrText();
  std::this_thread::sleep_for(300ms);
  // The failed listen must not end the process; it leaves with code 0 once the signal comes.
  EXPECT_EQ(server.Wait(10ms), std::nullopt) << "still up, serving nothing";

  EXPECT_EQ(server.Terminate(), 0);
  EXPECT_NE(server.stderrText().find("Server exited cleanly"), std::string::npos);
  ::close(blocker);
}

}  // namespace
}  // namespace qel::test
