/*
 * Accepts connections on one thread and gives each relayed session a pump thread that copies bytes
 * both ways between client and upstream. The atomic flags steer these threads, while mu_ guards
 * the socket and thread lists that acceptLoop fills. Sessions are ended with shutdown, and their
 * descriptors are closed only in stop, after the pumps are joined.
 */
#include "support/tcp_relay.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>

namespace qel::test {
namespace {

constexpr int kPausePollMs = 20;

sockaddr_in loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

}  // namespace

TcpRelay::TcpRelay(int upstreamPort) : upstream_(upstreamPort) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // Port 0 lets the kernel choose. The number is kept in port_, so a later start after stop
  // listens on the same port.
  sockaddr_in a = loopback(0);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  ::close(fd);
}

TcpRelay::~TcpRelay() { stop(); }

bool TcpRelay::start() {
  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a = loopback(port_);
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(listener_, 64) != 0) {
    ::close(listener_);
    listener_ = -1;
    return false;
  }
  running_ = true;
  acceptor_ = std::thread([this] { acceptLoop(); });
  return true;
}

void TcpRelay::stop() {
  if (!running_) return;
  // Cleared first, so the accept loop and the pumps see it once they wake; shutting down the
  // listener wakes a blocked accept.
  running_ = false;
  ::shutdown(listener_, SHUT_RDWR);
  acceptor_.join();
  ::close(listener_);
  listener_ = -1;
  {
    std::lock_guard lock(mu_);
    for (int fd : sockets_) ::shutdown(fd, SHUT_RDWR);
  }
  // The acceptor has been joined, so no thread adds to these lists any more and they need no lock.
  for (auto& t : pumps_) t.join();
  pumps_.clear();
  // Closing before the joins could let the kernel reuse a number that a pump still reads.
  for (int fd : sockets_) ::close(fd);
  sockets_.clear();
}

void TcpRelay::cut() {
  cut_ = true;
  std::lock_guard lock(mu_);
  for (int fd : sockets_) ::shutdown(fd, SHUT_RDWR);
}

void TcpRelay::acceptLoop() {
  while (running_) {
    int client = ::accept(listener_, nullptr, nullptr);
    if (client < 0) return;
    // Counted before the cut and upstream checks, so refused connections count too.
    ++accepted_;
    if (cut_) {
      ::close(client);
      continue;
    }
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
    pumps_.emplace_back([this, client, server] { pump(client, server); });
  }
}

void TcpRelay::pump(int a, int b) {
  char buf[16384];
  for (;;) {
    if (!running_) return;
    if (paused_) {
      // Nothing is read, so what either side sends waits in the kernel's buffers.
      std::this_thread::sleep_for(std::chrono::milliseconds(kPausePollMs));
      continue;
    }
    pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    // The time-out makes an idle session look at running_ and paused_ again every 20 ms.
    int ready = ::poll(fds, 2, kPausePollMs);
    if (ready < 0) return;
    for (int i = 0; i < 2 && ready > 0; ++i) {
      if (fds[i].revents == 0) continue;
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      // fds[1 - i] is the opposite side: bytes read from a (i = 0) go to b. End of stream, an
      // error or a short write ends both directions.
      if (n <= 0 || ::write(fds[1 - i].fd, buf, static_cast<size_t>(n)) != n) {
        ::shutdown(a, SHUT_RDWR);
        ::shutdown(b, SHUT_RDWR);
        return;
      }
    }
  }
}

}  // namespace qel::test
