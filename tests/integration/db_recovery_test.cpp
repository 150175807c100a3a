// The pool when the server goes away: killed sessions, a server that is down at start-up and
// comes up later, and a restart in the middle of a run. A small TCP relay in front of the test
// server plays the part of the server going down and up.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "core/log.hpp"
#include "db/init.hpp"
#include "db/pool.hpp"
#include "support/test_db.hpp"

namespace qel::db {
namespace {

using namespace std::chrono_literals;
using testing::DbTest;

// Relays 127.0.0.1:port() to the test server while up; stop() closes every session at once.
class Relay {
 public:
  explicit Relay(int upstreamPort) : upstream_(upstreamPort) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = loopback(0);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    ::close(fd);  // nothing listens until start()
  }
  ~Relay() { stop(); }
  int port() const { return port_; }

  bool start() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a = loopback(port_);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listener_, 64) != 0) {
      return false;
    }
    running_ = true;
    acceptor_ = std::thread([this] { acceptLoop(); });
    return true;
  }

  void stop() {
    if (!running_) return;
    running_ = false;
    ::shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    ::close(listener_);
    {
      std::lock_guard lock(mu_);
      for (int fd : sockets_) ::shutdown(fd, SHUT_RDWR);
    }
    for (auto& t : pumps_) t.join();
    pumps_.clear();
    for (int fd : sockets_) ::close(fd);
    sockets_.clear();
  }

 private:
  static sockaddr_in loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
  }

  void acceptLoop() {
    while (running_) {
      int client = ::accept(listener_, nullptr, nullptr);
      if (client < 0) return;
      int server = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a = loopback(upstream_);
      if (::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(client);
        ::close(server);
        continue;
      }
      std::lock_guard lock(mu_);
      sockets_.push_back(client);
      sockets_.push_back(server);
      pumps_.emplace_back([client, server] { pump(client, server); });
    }
  }

  static void pump(int a, int b) {
    char buf[16384];
    pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    for (;;) {
      if (::poll(fds, 2, -1) < 0) return;
      for (int i = 0; i < 2; ++i) {
        if (fds[i].revents == 0) continue;
        ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
        if (n <= 0 || ::write(fds[1 - i].fd, buf, static_cast<size_t>(n)) != n) {
          ::shutdown(a, SHUT_RDWR);
          ::shutdown(b, SHUT_RDWR);
          return;
        }
      }
    }
  }

  int upstream_;
  int port_ = 0;
  int listener_ = -1;
  std::atomic<bool> running_{false};
  std::thread acceptor_;
  std::mutex mu_;
  std::vector<int> sockets_;
  std::vector<std::thread> pumps_;
};

class RecoveryTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(db().exec("CREATE TABLE IF NOT EXISTS recovery_rows (id int PRIMARY KEY "
                          "AUTO_INCREMENT, v int); TRUNCATE TABLE recovery_rows"));
  }
  // Kills every session of the suite's database except the administrative one.
  void killSessions() {
    auto admin = Pool::Open(db().config());
    ASSERT_TRUE(admin);
    auto ids = (*admin)->query(
        "SELECT ID FROM information_schema.PROCESSLIST WHERE DB = ? AND ID <> CONNECTION_ID()",
        {db().name()});
    ASSERT_TRUE(ids);
    for (const Row& r : *ids) (void)(*admin)->exec("KILL CONNECTION ?", {r.u64(0)});
  }
  std::int64_t rowCount(Pool& p) {
    auto r = p.queryOne("SELECT COUNT(*) FROM recovery_rows");
    return r ? r->i64(0) : -1;
  }
};

TEST_F(RecoveryTest, KilledIdleSessionsAreReplacedWithoutFailingCallers) {
  config::DatabaseConfig cfg = db().config();
  auto p = Pool::Open(cfg);
  ASSERT_TRUE(p);
  Pool& pool = **p;
  std::vector<std::thread> warm;
  for (int i = 0; i < 3; ++i) warm.emplace_back([&] { EXPECT_TRUE(pool.query("SELECT SLEEP(0.1)")); });
  for (auto& t : warm) t.join();
  ASSERT_EQ(pool.stats().idle, 3);

  killSessions();
  std::this_thread::sleep_for(100ms);
  auto q = pool.query("SELECT 1");
  EXPECT_TRUE(q) << q.error().text();
  auto ins = pool.exec("INSERT INTO recovery_rows (v) VALUES (?)", {std::int64_t{1}});
  ASSERT_TRUE(ins) << ins.error().text();
  EXPECT_EQ(rowCount(pool), 1);  // written exactly once
}

TEST_F(RecoveryTest, AReadCutOffMidStatementIsRetriedOnAFreshSession) {
  auto p = Pool::Open(db().config());
  ASSERT_TRUE(p);
  Pool& pool = **p;
  std::thread killer([&] {
    std::this_thread::sleep_for(300ms);
    killSessions();
  });
  auto start = std::chrono::steady_clock::now();
  auto r = pool.queryOne("SELECT SLEEP(1), 7");
  killer.join();
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->i64(1), 7);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 1200ms);  // it ran twice
}

TEST_F(RecoveryTest, ServerDownAtStartUpThenUp) {
  Relay relay(static_cast<int>(db().config().Port));
  config::DatabaseConfig cfg = db().config();
  cfg.Port = relay.port();
  std::vector<std::string> lines;
  log::SetSink([&](std::string_view r) { lines.emplace_back(r); });
  std::unique_ptr<Pool> pool = InitDB(cfg);
  log::ResetSink();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("ERROR ⚠️ No connection to database was possible to establish "
                          "error=\"failed to connect to database: "),
            std::string::npos)
      << lines[0];
  EXPECT_FALSE(pool->everConnected());

  auto down = pool->query("SELECT 1");
  ASSERT_FALSE(down);
  EXPECT_TRUE(down.error().is(ErrNoDatabase));
  auto tx = pool->transaction([](Pool::Tx&) -> Result<void> { return {}; });
  EXPECT_FALSE(tx);
  EXPECT_EQ(pool->stats().open, 0);

  ASSERT_TRUE(relay.start());
  auto up = pool->queryOne("SELECT 41 + 1");
  ASSERT_TRUE(up) << up.error().text();
  EXPECT_EQ(up->i64(0), 42);
  EXPECT_TRUE(pool->everConnected());
}

TEST_F(RecoveryTest, ARestartCostsNoCallerAnError) {
  Relay relay(static_cast<int>(db().config().Port));
  ASSERT_TRUE(relay.start());
  config::DatabaseConfig cfg = db().config();
  cfg.Port = relay.port();
  cfg.MaxOpenConns = 8;
  cfg.MaxIdleConns = 8;
  auto opened = Pool::Open(cfg);
  ASSERT_TRUE(opened) << opened.error().text();
  Pool& pool = **opened;

  // Writers and readers run through the restart; while the server is down calls may fail,
  // but after it is back every call succeeds and no write is doubled.
  std::atomic<bool> stopping{false};
  std::atomic<int> writes{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w) {
    workers.emplace_back([&] {
      while (!stopping) {
        if (pool.exec("INSERT INTO recovery_rows (v) VALUES (1)")) ++writes;
        (void)pool.query("SELECT COUNT(*) FROM recovery_rows");
      }
    });
  }
  std::this_thread::sleep_for(200ms);
  relay.stop();
  std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(relay.start());
  std::this_thread::sleep_for(200ms);
  stopping = true;
  for (auto& t : workers) t.join();

  for (int i = 0; i < 20; ++i) {
    auto r = pool.query("SELECT 1");
    EXPECT_TRUE(r) << r.error().text();
  }
  // A write that failed may have reached the server (the connection died mid-statement), but a
  // write reported as done is never lost and never doubled by a retry.
  std::int64_t rows = rowCount(pool);
  EXPECT_GE(rows, writes.load());
  EXPECT_LE(rows, writes.load() + 4);
}

}  // namespace
}  // namespace qel::db
