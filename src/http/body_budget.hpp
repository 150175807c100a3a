// The memory the server may hold in request bodies at once, shared by all connections, and the
// share of it one client may hold: each request takes what has arrived of its body as it arrives
// and gives it back when it ends. A declared length takes nothing, so a client that announces
// big bodies and sends none holds none of the budget.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

namespace qel::http {

class BodyBudget {
 public:
  // `perClient` above `limit` is `limit`.
  BodyBudget(size_t limit, size_t perClient);
  BodyBudget(const BodyBudget&) = delete;
  BodyBudget& operator=(const BodyBudget&) = delete;

  // Takes `bytes` for `client` (a ClientGroup key) when both the budget and the client's share
  // have that many left; false (and nothing taken) otherwise.
  bool tryTake(const std::string& client, size_t bytes);
  void give(const std::string& client, size_t bytes);
  size_t used() const;
  size_t usedBy(const std::string& client) const;
  size_t limit() const { return limit_; }
  size_t perClient() const { return perClient_; }

 private:
  const size_t limit_;
  const size_t perClient_;
  mutable std::mutex mu_;
  size_t used_ = 0;
  std::unordered_map<std::string, size_t> byClient_;  // only clients holding something
};

// One request's share of the budget; whatever it holds goes back when it is destroyed, so a
// request that ends by exception, time-out or a vanished client releases it too.
class BodyReservation {
 public:
  BodyReservation(BodyBudget& budget, std::string client)
      : budget_(budget), client_(std::move(client)) {}
  ~BodyReservation() { release(); }
  BodyReservation(const BodyReservation&) = delete;
  BodyReservation& operator=(const BodyReservation&) = delete;

  // Grows the share to `bytes` in all; false when the budget or the client's share cannot give
  // the difference.
  bool growTo(size_t bytes);
  void release();
  size_t held() const { return held_; }

 private:
  BodyBudget& budget_;
  const std::string client_;
  size_t held_ = 0;
};

}  // namespace qel::http
