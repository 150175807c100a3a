/*
 * Keeps the shared count of reserved bytes with atomic operations instead of a lock.
 */
#include "http/body_budget.hpp"

namespace qel::http {

bool BodyBudget::tryTake(size_t bytes) {
  size_t now = used_.load(std::memory_order_relaxed);
  do {
    // Subtracting from limit_ avoids an overflow in now + bytes. With a limit of 100 and 70 used,
    // 30 passes and 31 fails.
    if (bytes > limit_ || now > limit_ - bytes) return false;
  } while (!used_.compare_exchange_weak(now, now + bytes, std::memory_order_acq_rel));
  return true;
}

void BodyBudget::give(size_t bytes) { used_.fetch_sub(bytes, std::memory_order_acq_rel); }

bool BodyReservation::growTo(size_t bytes) {
  if (bytes <= held_) return true;
  if (!budget_.tryTake(bytes - held_)) return false;
  held_ = bytes;
  return true;
}

void BodyReservation::release() {
  if (held_ == 0) return;
  budget_.give(held_);
  held_ = 0;
}

}  // namespace qel::http
