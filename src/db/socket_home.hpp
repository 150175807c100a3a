// The socket of one database session, kept registered with the event loop that last waited on
// it. Registering a socket for each wait and releasing it after costs two system calls a
// statement; a session mostly serves the same loop, so its registration stays until a coroutine
// on another loop waits on it, the session closes, or the loop ends (the pool outlives the
// server's loops, and each waiting call of the pool runs on a loop of its own).
#pragma once

#include <chrono>
#include <memory>

#include "core/task.hpp"

namespace qel::db {

class SocketHome {
 public:
  // The socket stays the client library's: the loops register a duplicate of it.
  explicit SocketHome(int fd);
  ~SocketHome();
  SocketHome(const SocketHome&) = delete;
  SocketHome& operator=(const SocketHome&) = delete;

  int fd() const;
  // Waits on the awaiting coroutine's loop (the registration moves there first) for what the
  // MYSQL_WAIT_* bits in `wanted` ask for, with `timeout` when they include MYSQL_WAIT_TIMEOUT.
  // Returns the bits that came (MYSQL_WAIT_TIMEOUT when the time ran out first).
  Task<int> wait(int wanted, std::chrono::milliseconds timeout);
  // The loop the socket is registered with, or null: a hint that may be stale by the time it is
  // read (the pool prefers sessions registered with the caller's loop).
  const void* loop() const;
  // The loop of an executor, as loop() names it.
  static const void* LoopOf(const boost::asio::any_io_executor& ex);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace qel::db
