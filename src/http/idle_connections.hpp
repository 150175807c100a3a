// The connections of one I/O thread that have no request in flight (waiting for a request head,
// the first or the next on a kept-alive connection), longest idle first: a server at its
// connection cap makes room for a newcomer by closing the longest idle one instead of refusing.
#pragma once

#include <chrono>
#include <list>
#include <memory>
#include <mutex>
#include <optional>

namespace qel::http {

struct Session;

class IdleConnections {
 public:
  using Clock = std::chrono::steady_clock;
  // A session's place in the lists; it belongs to the session and only these methods touch it.
  struct Slot {
    std::list<Session*>::iterator at;
    bool idle = false;
    bool evicted = false;  // chosen to make room: it closes instead of waiting again
    Clock::time_point idleSince;
  };

  void add(Session& s);     // a new connection, busy until it first waits
  void remove(Session& s);  // before the session is destroyed
  // The session waits for a request head from now; false when it was chosen to make room and
  // must close instead.
  bool idle(Session& s, Clock::time_point now);
  void busy(Session& s);

  // When the longest idle connection here began to wait; nothing when none waits.
  std::optional<Clock::time_point> oldestIdleSince() const;
  // Takes the longest idle connection that has sent nothing yet off the list and marks it
  // evicted; null when none such waits.
  std::shared_ptr<Session> evictOldest();

 private:
  mutable std::mutex mu_;
  std::list<Session*> idle_;  // longest idle first
  std::list<Session*> busy_;
};

}  // namespace qel::http
