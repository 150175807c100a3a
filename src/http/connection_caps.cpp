/*
 * Counts open connections in all and per client under one mutex. Each successful tryOpen needs one
 * close with the same client string.
 */
#include "http/connection_caps.hpp"

namespace qel::http {

bool ConnectionCaps::tryOpen(const std::string& client) {
  std::lock_guard lock(mu_);
  if (open_ >= total_) return false;
  size_t& mine = byClient_[client];
  if (mine >= perClient_) {
    // The lookup above may have just inserted a zero entry, which would otherwise stay in the map
    // when perClient_ is 0.
    if (mine == 0) byClient_.erase(client);
    return false;
  }
  ++mine;
  ++open_;
  return true;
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

}  // namespace qel::http
