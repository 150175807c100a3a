#include "http/idle_connections.hpp"

#include <sys/ioctl.h>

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

namespace {

// Bytes of a request head already waiting in the socket: the client has spoken and is only
// waiting for its thread, so it is not the one to close (a flood that renews faster than a
// loaded thread reads would otherwise push out every newcomer before its head is read).
bool hasBytesWaiting(Session& s) {
  int pending = 0;
  return ::ioctl(s.socket.native_handle(), FIONREAD, &pending) == 0 && pending > 0;
}

// How many of the longest idle a newcomer looks at; bounded, so a full server stays cheap.
constexpr int kEvictionCandidates = 32;

}  // namespace

std::shared_ptr<Session> IdleConnections::evictOldest() {
  std::lock_guard lock(mu_);
  int looked = 0;
  for (auto it = idle_.begin(); it != idle_.end() && looked < kEvictionCandidates; ++looked) {
    Session* s = *it++;
    if (hasBytesWaiting(*s)) continue;
    busy_.splice(busy_.end(), idle_, s->idleSlot.at);
    s->idleSlot.idle = false;
    s->idleSlot.evicted = true;
    return s->weak_from_this().lock();
  }
  return nullptr;
}

}  // namespace qel::http
