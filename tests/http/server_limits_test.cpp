// The limits that protect the server, attacked the way they would be, through the real program:
// bodies announced and never sent, from one address and from many; a flood of idle connections
// from many addresses up to the connection cap; bodies that trickle and heads that never come.
// Throughout, a client on another address signs in and saves, and must be served at once.
//
// Each flood holds thousands of sockets: the test raises its descriptor limit (and so the
// server's, which inherits it) to the hard limit, and needs at least kDescriptorsNeeded.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/json.hpp>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/server_db_test.hpp"
#include "support/server_process.hpp"

namespace qel::test {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr rlim_t kDescriptorsNeeded = 4096;
constexpr const char* kSave =
    "/api/v1/restricted/product-description/save-product-description?productID=1&"
    "productShopID=1&productLangID=1";
constexpr const char* kLogin = "/api/v1/public/auth/login";
constexpr const char* kDemoLogin =
    R"({"email":"demo@zoreziva.localhost","password":"DemoPassword1"})";
// The attack's head: a 4 MiB body announced, and nothing of it ever sent.
constexpr const char* kAnnouncedBody =
    "POST /health HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
    "Content-Length: 4194304\r\n\r\n";

bool raiseDescriptorLimit() {
  rlimit r{};
  if (::getrlimit(RLIMIT_NOFILE, &r) != 0) return false;
  if (r.rlim_cur < r.rlim_max) {
    r.rlim_cur = r.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &r);
    ::getrlimit(RLIMIT_NOFILE, &r);
  }
  return r.rlim_cur >= kDescriptorsNeeded;
}

std::vector<std::string> loopbackRange(int first, int count) {
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back("127.0.0." + std::to_string(first + i));
  return out;
}

// Connections from chosen loopback addresses, each sending `head` once connected and then
// nothing; a connection the server closes is opened again at once, as an attacker would.
class Flood {
 public:
  Flood(int port, std::vector<std::string> sources, size_t perSource, std::string head)
      : port_(port), sources_(std::move(sources)), head_(std::move(head)) {
    conns_.resize(sources_.size() * perSource);
    for (size_t i = 0; i < conns_.size(); ++i) conns_[i].source = i / perSource;
    thread_ = std::thread([this] { run(); });
  }
  ~Flood() { stop(); }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    for (Conn& c : conns_) closeConn(c);
  }
  size_t size() const { return conns_.size(); }
  size_t connected() const { return connected_.load(); }
  size_t closedByServer() const { return closedByServer_.load(); }
  // True once `n` connections are open at the same time.
  bool waitConnected(size_t n, std::chrono::milliseconds timeout) const {
    auto until = Clock::now() + timeout;
    while (Clock::now() < until) {
      if (connected_.load() >= n) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

 private:
  struct Conn {
    int fd = -1;
    size_t source = 0;
    bool connected = false;
  };

  void closeConn(Conn& c) {
    if (c.fd < 0) return;
    ::close(c.fd);
    if (c.connected) --connected_;
    c.fd = -1;
    c.connected = false;
  }

  void open(Conn& c) {
    c.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (c.fd < 0) return;
    int one = 1;
    ::setsockopt(c.fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, sources_[c.source].c_str(), &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port_));
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    if (::bind(c.fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        (::connect(c.fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 &&
         errno != EINPROGRESS)) {
      closeConn(c);
    }
  }

  // The connect finished: send the head, or give the socket up.
  void established(Conn& c) {
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &err, &len);
    if (err != 0) return closeConn(c);
    c.connected = true;
    ++connected_;
    if (!head_.empty()) (void)::send(c.fd, head_.data(), head_.size(), MSG_NOSIGNAL);
  }

  // The server wrote (an answer before closing) or closed.
  void readable(Conn& c) {
    char buf[4096];
    ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
    if (n > 0 || (n < 0 && (errno == EAGAIN || errno == EINTR))) return;
    ++closedByServer_;
    closeConn(c);
  }

  void run() {
    std::vector<pollfd> fds;
    std::vector<Conn*> of;
    while (!stop_) {
      fds.clear();
      of.clear();
      for (Conn& c : conns_) {
        if (c.fd < 0) open(c);
        if (c.fd < 0) continue;
        fds.push_back({c.fd, static_cast<short>(c.connected ? POLLIN : POLLOUT), 0});
        of.push_back(&c);
      }
      if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
      for (size_t i = 0; i < fds.size(); ++i) {
        Conn& c = *of[i];
        if (fds[i].revents == 0) continue;
        if (!c.connected) {
          established(c);
        } else {
          readable(c);
        }
      }
    }
  }

  const int port_;
  const std::vector<std::string> sources_;
  const std::string head_;
  std::vector<Conn> conns_;
  std::atomic<bool> stop_{false};
  std::atomic<size_t> connected_{0};
  std::atomic<size_t> closedByServer_{0};
  std::thread thread_;
};

struct Timed {
  HttpResult result;
  std::chrono::milliseconds took;
};

class ServerLimitsTest : public ServerDbTest {
 protected:
  void SetUp() override {
    ServerDbTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!raiseDescriptorLimit()) {
      GTEST_SKIP() << "needs RLIMIT_NOFILE of at least " << kDescriptorsNeeded
                   << " (ulimit -n), the hard limit is lower";
    }
  }
  void TearDown() override {
    if (server_) server_->Terminate();
    ServerDbTest::TearDown();
  }

  // `descriptors`: the server's descriptor limit, soft and hard (0: the test's own).
  void start(std::map<std::string, std::string> env, int descriptors = 0) {
    port_ = FreePort();
    ServerProcessOptions o = serverOptions(port_, "server-limits-test-secret-of-32-bytes!");
    if (descriptors > 0) {
      o.binary = "/usr/bin/prlimit";
      o.args = {"--nofile=" + std::to_string(descriptors) + ":" + std::to_string(descriptors),
                ServerBinary()};
    }
    o.env.insert({{"AUTH_JWT_EXPIRATION", "900"}, {"AUTH_REFRESH_EXPIRATION", "86400"}});
    for (auto& [k, v] : env) o.env[k] = v;
    server_ = std::make_unique<ServerProcess>(o);
    ASSERT_TRUE(server_->WaitForPort(port_)) << server_->stderrText();
  }

  Timed timed(std::string_view method, std::string_view target,
              std::vector<std::pair<std::string, std::string>> headers, std::string_view body) {
    auto begin = Clock::now();
    HttpResult r = HttpCall(port_, method, target, headers, body, 10s);
    return {r, std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begin)};
  }

  // The other client's work: sign in, then save a product text; each answer 200 within 1 s.
  void expectSignInAndSaveServed(std::string_view during) {
    Timed login = timed("POST", kLogin, {{"Content-Type", "application/json"}}, kDemoLogin);
    EXPECT_EQ(login.result.status, 200)
        << during << ": " << login.result.error << login.result.body;
    EXPECT_LT(login.took, 1s) << during << ": sign-in took " << login.took.count() << " ms";
    if (login.result.status != 200) return;
    std::string token(json::parse(login.result.body).at("access_token").as_string());
    Timed save = timed("POST", kSave,
                       {{"Authorization", "Bearer " + token}, {"Content-Type", "application/json"}},
                       R"({"name":"Kubek pod obciążeniem"})");
    EXPECT_EQ(save.result.status, 200) << during << ": " << save.result.error << save.result.body;
    EXPECT_LT(save.took, 1s) << during << ": save took " << save.took.count() << " ms";
  }

  int port_ = 0;
  std::unique_ptr<ServerProcess> server_;
};

// Announced bodies hold nothing of the budget: 64 connections from one address, then 64 from
// each of 40 addresses, each announcing 4 MiB (the whole default budget and ten times it) and
// sending none of it, while another client signs in and saves.
TEST_F(ServerLimitsTest, BodiesAnnouncedAndNeverSentStarveNoOne) {
  start({});
  struct Case {
    const char* name;
    std::vector<std::string> sources;
  };
  const Case cases[] = {{"one address", {"127.0.0.2"}}, {"40 addresses", loopbackRange(10, 40)}};
  for (const Case& c : cases) {
    Flood flood(port_, c.sources, 64, kAnnouncedBody);
    ASSERT_TRUE(flood.waitConnected(flood.size(), 30s))
        << c.name << ": " << flood.connected() << " of " << flood.size() << " connected";
    std::this_thread::sleep_for(300ms);  // the heads are read and their bodies awaited
    for (int round = 0; round < 3; ++round) expectSignInAndSaveServed(c.name);
    EXPECT_GE(flood.connected(), flood.size() * 9 / 10) << c.name << ": the attack held";
  }
}

// A flood of idle connections from 40 addresses, more than the total cap, renewed as fast as
// the server closes them: the newest connection takes the place of the longest idle one, so a
// client from another address is still served at once.
TEST_F(ServerLimitsTest, AFloodOfIdleConnectionsFromManyAddressesLeavesRoomForOthers) {
  constexpr size_t kCap = 200;
  start({{"SERVER_MAX_CONNECTIONS", std::to_string(kCap)},
         {"SERVER_MAX_CONNECTIONS_PER_CLIENT", "16"}});
  Flood flood(port_, loopbackRange(10, 40), 16, "");  // 640 connections wanted
  ASSERT_TRUE(flood.waitConnected(kCap, 30s)) << flood.connected() << " connected";
  expectSignInAndSaveServed("the flood at the cap");
  auto until = Clock::now() + 4s;
  int served = 0;
  while (Clock::now() < until) {
    Timed health = timed("GET", "/health", {}, {});
    EXPECT_EQ(health.result.status, 200) << health.result.error;
    EXPECT_LT(health.took, 1s) << "took " << health.took.count() << " ms";
    served += health.result.status == 200;
    std::this_thread::sleep_for(100ms);
  }
  expectSignInAndSaveServed("the flood after 4 s");
  EXPECT_GT(served, 10);
  EXPECT_GT(flood.closedByServer(), 0u) << "idle connections were closed to make room";
}

// A connection cap above the descriptor limit would never be met: accepting would fail first,
// and no idle connection would make room. The server lowers the cap to what fits, so the same
// flood still leaves room for others.
TEST_F(ServerLimitsTest, TheConnectionCapFitsTheDescriptorLimit) {
  if (!std::filesystem::exists("/usr/bin/prlimit")) GTEST_SKIP() << "needs prlimit (util-linux)";
  start({}, 700);  // 700 descriptors, less the 256 kept and the pool's 100
  EXPECT_TRUE(server_->WaitForOutput("using=344")) << server_->stderrText();
  Flood flood(port_, loopbackRange(10, 40), 20, "");  // 800 wanted: more than 700
  ASSERT_TRUE(flood.waitConnected(344, 30s)) << flood.connected() << " connected";
  for (int i = 0; i < 10; ++i) {
    Timed health = timed("GET", "/health", {}, {});
    EXPECT_EQ(health.result.status, 200) << health.result.error;
    EXPECT_LT(health.took, 1s) << "took " << health.took.count() << " ms";
    std::this_thread::sleep_for(100ms);
  }
  expectSignInAndSaveServed("the flood at the lowered cap");
}

// Every per-address limit counts an IPv6 client by its /64: addresses of one network share one
// count, a neighbouring network has its own (here the reset-request limit, clients forwarded by
// a trusted proxy on 127.0.0.1).
TEST_F(ServerLimitsTest, PerAddressLimitsCountAnIpv6ClientByItsSlash64) {
  start({{"THROTTLE_TRUSTED_PROXIES", "127.0.0.1"}, {"THROTTLE_FORGOT_PASSWORD_LIMIT", "2"}});
  auto forgot = [this](std::string client) {
    return HttpCall(port_, "POST", "/api/v1/public/auth/forgot-password",
                    {{"Content-Type", "application/json"}, {"X-Forwarded-For", client}},
                    R"({"email":"nobody@example.com"})")
        .status;
  };
  EXPECT_EQ(forgot("2001:db8:1:2::1"), 200);
  EXPECT_EQ(forgot("2001:db8:1:2:aaaa:bbbb:cccc:dddd"), 200);
  EXPECT_EQ(forgot("2001:db8:1:2::ffff"), 429) << "the same /64";
  EXPECT_EQ(forgot("2001:db8:1:3::1"), 200) << "the next /64";
  EXPECT_EQ(forgot("203.0.113.7"), 200);
}

// With the server more than 80 % full, a connection that has not sent its head within 10 s is
// closed; a body slower than 8 KiB/s over 10 s is answered 408, and one a little faster is served.
TEST_F(ServerLimitsTest, SlowBodiesGet408AndLateHeadsAreClosedWhenNearlyFull) {
  start({{"SERVER_MAX_CONNECTIONS", "50"}});
  Flood idle(port_, {"127.0.0.3"}, 42, "");  // 42 of 50, and the two below make 44: over 80 %
  ASSERT_TRUE(idle.waitConnected(42, 20s)) << idle.connected() << " connected";
  auto begin = Clock::now();

  // 400 KiB at about 32 KiB/s (past several checks), then the sign-in itself; 4 KiB/s does not
  // keep up.
  const std::string padding(400 * 1024, ' ');
  const std::string body = padding + kDemoLogin;
  auto upload = [this](std::string from, std::string bytes, size_t piece,
                       std::chrono::milliseconds every) {
    return std::async(std::launch::async, [=, this] {
      int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in src{};
      src.sin_family = AF_INET;
      ::inet_pton(AF_INET, from.c_str(), &src.sin_addr);
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_port = htons(static_cast<uint16_t>(port_));
      ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
      std::string raw;
      if (::bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof src) == 0 &&
          ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
        std::string head = std::string("POST ") + kLogin +
                           " HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                           "Connection: close\r\nContent-Length: " +
                           std::to_string(bytes.size()) + "\r\n\r\n";
        (void)::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
        for (size_t at = 0; at < bytes.size(); at += piece) {
          pollfd p{fd, POLLIN, 0};
          if (::poll(&p, 1, static_cast<int>(every.count())) > 0) break;  // answered early
          size_t n = std::min(piece, bytes.size() - at);
          if (::send(fd, bytes.data() + at, n, MSG_NOSIGNAL) < 0) break;
        }
        char buf[4096];
        pollfd p{fd, POLLIN, 0};
        while (::poll(&p, 1, 30000) > 0) {
          ssize_t n = ::recv(fd, buf, sizeof buf, 0);
          if (n <= 0) break;
          raw.append(buf, static_cast<size_t>(n));
        }
      }
      ::close(fd);
      return std::make_pair(ParseHttpResponse(raw), Clock::now());
    });
  };
  auto fast = upload("127.0.0.4", body, 4096, 125ms);
  auto slow = upload("127.0.0.5", body, 4096, 1000ms);

  std::this_thread::sleep_until(begin + 8s);
  EXPECT_EQ(idle.closedByServer(), 0u) << "no head is late before 10 s";

  auto [slowAnswer, slowEnd] = slow.get();
  EXPECT_EQ(slowAnswer.status, 408) << slowAnswer.body;
  auto slowAfter = slowEnd - begin;
  EXPECT_GE(slowAfter, 9s);
  EXPECT_LT(slowAfter, 30s);

  auto [fastAnswer, fastEnd] = fast.get();
  EXPECT_EQ(fastAnswer.status, 200) << fastAnswer.body;

  // The idle connections were closed after 10 s of waiting (the sweep looks 4 times a second).
  auto until = begin + 30s;
  while (idle.closedByServer() < 42 && Clock::now() < until) std::this_thread::sleep_for(50ms);
  EXPECT_GE(idle.closedByServer(), 42u);
  idle.stop();
}

}  // namespace
}  // namespace qel::test
