/*
 * Counts the bytes held in total and per client under one mutex, so both limits are checked and
 * both counts changed as one step. A reservation asks only for its growth beyond what it holds and
 * returns the whole at release.
 */
#include "http/body_budget.hpp"

#include <algorithm>

namespace qel::http {

BodyBudget::BodyBudget(size_t limit, size_t perClient)
    : limit_(limit), perClient_(std::min(limit, perClient)) {}

bool BodyBudget::tryTake(const std::string& client, size_t bytes) {
  if (bytes == 0) return true;
  std::lock_guard lock(mu_);
  // Comparing with what is left avoids the overflow that used_ + bytes could have: with a limit of
  // 100 and 90 used, 20 is refused.
  if (bytes > limit_ - used_) return false;
  auto it = byClient_.find(client);
  size_t mine = it == byClient_.end() ? 0 : it->second;
  if (bytes > perClient_ - mine) return false;
  used_ += bytes;
  if (it == byClient_.end()) {
    byClient_.emplace(client, bytes);
  } else {
    it->second += bytes;
  }
  return true;
}

void BodyBudget::give(const std::string& client, size_t bytes) {
  std::lock_guard lock(mu_);
  used_ -= bytes;
  auto it = byClient_.find(client);
  if (it == byClient_.end()) return;
  it->second -= bytes;
  // Without this the map would keep an entry for each client ever served.
  if (it->second == 0) byClient_.erase(it);
}

size_t BodyBudget::used() const {
  std::lock_guard lock(mu_);
  return used_;
}

size_t BodyBudget::usedBy(const std::string& client) const {
  std::lock_guard lock(mu_);
  auto it = byClient_.find(client);
  return it == byClient_.end() ? 0 : it->second;
}

bool BodyReservation::growTo(size_t bytes) {
  if (bytes <= held_) return true;
  if (!budget_.tryTake(client_, bytes - held_)) return false;
  held_ = bytes;
  return true;
}

void BodyReservation::release() {
  if (held_ == 0) return;
  budget_.give(client_, held_);
  held_ = 0;
}

}  // namespace qel::http
