// The memory the server may hold in request bodies at once, shared by all connections: each
// request reserves what its body needs before reading it and gives it back when it ends.
#pragma once

#include <atomic>
#include <cstddef>

namespace qel::http {

class BodyBudget {
 public:
  explicit BodyBudget(size_t limit) : limit_(limit) {}
  BodyBudget(const BodyBudget&) = delete;
  BodyBudget& operator=(const BodyBudget&) = delete;

  // Takes `bytes` when that many are left; false (and nothing taken) otherwise.
  bool tryTake(size_t bytes);
  void give(size_t bytes);
  size_t used() const { return used_.load(); }
  size_t limit() const { return limit_; }

 private:
  const size_t limit_;
  std::atomic<size_t> used_{0};
};

// One request's share of the budget; whatever it holds goes back when it is destroyed, so a
// request that ends by exception, time-out or a vanished client releases it too.
class BodyReservation {
 public:
  explicit BodyReservation(BodyBudget& budget) : budget_(budget) {}
  ~BodyReservation() { release(); }
  BodyReservation(const BodyReservation&) = delete;
  BodyReservation& operator=(const BodyReservation&) = delete;

  // Grows the share to `bytes` in all; false when the budget cannot give the difference.
  bool growTo(size_t bytes);
  void release();
  size_t held() const { return held_; }

 private:
  BodyBudget& budget_;
  size_t held_ = 0;
};

}  // namespace qel::http
