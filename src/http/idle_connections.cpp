#include "http/idle_connections.hpp"

#include "http/connection.hpp"

namespace qel::http {

void IdleConnections::add(Session& s) {
  std::lock_guard lock(mu_);
  s.idleSlot.at = busy_.insert(busy_.end(), &s);
  s.idleSlot.idle = false;
}

void IdleConnections::remove(Session& s) {
  std::lock_guard lock(mu_);
  (s.idleSlot.idle ? idle_ : busy_).erase(s.idleSlot.at);
}

bool IdleConnections::idle(Session& s, Clock::time_point now) {
  std::lock_guard lock(mu_);
  if (s.idleSlot.evicted) return false;
  if (!s.idleSlot.idle) idle_.splice(idle_.end(), busy_, s.idleSlot.at);
  s.idleSlot.idle = true;
  s.idleSlot.idleSince = now;
  return true;
}

void IdleConnections::busy(Session& s) {
  std::lock_guard lock(mu_);
  if (s.idleSlot.idle) busy_.splice(busy_.end(), idle_, s.idleSlot.at);
  s.idleSlot.idle = false;
}

std::optional<IdleConnections::Clock::time_point> IdleConnections::oldestIdleSince() const {
  std::lock_guard lock(mu_);
  if (idle_.empty()) return std::nullopt;
  return idle_.front()->idleSlot.idleSince;
}

std::shared_ptr<Session> IdleConnections::evictOldest() {
  std::lock_guard lock(mu_);
  if (idle_.empty()) return nullptr;
  Session* s = idle_.front();
  busy_.splice(busy_.end(), idle_, s->idleSlot.at);
  s->idleSlot.idle = false;
  s->idleSlot.evicted = true;
  return s->weak_from_this().lock();
}

}  // namespace qel::http
