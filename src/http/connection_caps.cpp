/*
 * Counts open connections in all and per client under one mutex, so no thread gets between a cap
 * check and its count, and expects one close with the same key for each counted connection.
 */
#include "http/connection_caps.hpp"

namespace qel::http {

ConnectionCaps::Admission ConnectionCaps::tryOpen(const std::string& client) {
  std::lock_guard lock(mu_);
  auto it = byClient_.find(client);
  if (it != byClient_.end() && it->second >= perClient_) return Admission::kClientFull;
  if (open_ >= total_) return Admission::kFull;
  ++byClient_[client];
  ++open_;
  return Admission::kOpened;
}

void ConnectionCaps::openInPlace(const std::string& client) {
  std::lock_guard lock(mu_);
  ++byClient_[client];
  ++open_;
}

void ConnectionCaps::close(const std::string& client) {
  std::lock_guard lock(mu_);
  auto it = byClient_.find(client);
  if (it == byClient_.end()) return;
  --open_;
  if (--it->second == 0) byClient_.erase(it);
}

size_t ConnectionCaps::open() const {
  std::lock_guard lock(mu_);
  return open_;
}

bool ConnectionCaps::above(size_t percent) const {
  std::lock_guard lock(mu_);
  // Multiplying avoids rounding: 8 of 10 open at 75 percent compares 800 with 750.
  return open_ * 100 > total_ * percent;
}

}  // namespace qel::http
