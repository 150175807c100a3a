// A small TCP relay in front of a server on 127.0.0.1, for tests of a peer that goes away
// (stop: every session closed at once), stops answering (pause: bytes are held, not
// forwarded, until resume), or is down while its port still counts who knocks (cut).
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

namespace qel::test {

class TcpRelay {
 public:
  // Picks a free port; nothing listens on it until start().
  explicit TcpRelay(int upstreamPort);
  ~TcpRelay();
  TcpRelay(const TcpRelay&) = delete;
  TcpRelay& operator=(const TcpRelay&) = delete;

  int port() const { return port_; }
  bool start();
  void stop();
  // While paused, connections are still accepted but no byte moves in either direction.
  void pause() { paused_ = true; }
  void resume() { paused_ = false; }
  // Closes every session; until mend(), each new connection is accepted, counted and closed.
  void cut();
  void mend() { cut_ = false; }
  // Connections accepted since start(), relayed or not.
  int accepted() const { return accepted_; }

 private:
  void acceptLoop();
  void pump(int a, int b);

  int upstream_;
  int port_ = 0;
  int listener_ = -1;
  std::atomic<bool> running_{false};
  std::atomic<bool> paused_{false};
  std::atomic<bool> cut_{false};
  std::atomic<int> accepted_{0};
  std::thread acceptor_;
  mutable std::mutex mu_;
  std::vector<int> sockets_;
  std::vector<std::thread> pumps_;
};

}  // namespace qel::test
