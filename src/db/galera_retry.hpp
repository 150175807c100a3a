// The answers of a Galera cluster (and of InnoDB) that mean "run it again", used by the pool's
// retry rule beside the lost-connection rule.
#pragma once

namespace qel::db {

// ER_LOCK_DEADLOCK: a deadlock, or on Galera a certification failure against a write that
// another node committed first. The server has rolled the whole transaction back, so running
// a single statement or one of our short transactions once more cannot apply anything twice.
inline constexpr unsigned kDeadlockOrConflict = 1213;
// ER_UNKNOWN_COM_ERROR as Galera sends it: "WSREP has not yet prepared node for application
// use". The node refused the statement unrun; the session is dropped like a lost one, so the
// retry reconnects through the load balancer to a node that is in the cluster.
inline constexpr unsigned kNodeNotReady = 1047;

inline bool IsConflict(unsigned code) { return code == kDeadlockOrConflict; }

// A connect that reached a server which refused or dropped the session: not in the cluster
// yet (1047), shutting down (1053), killed (1927), or lost in the handshake (2006, 2013, 2055).
inline bool IsRefusedByServer(unsigned code) {
  switch (code) {
    case kNodeNotReady:
    case 1053:
    case 1927:
    case 2006:
    case 2013:
    case 2055:
      return true;
    default:
      return false;
  }
}

}  // namespace qel::db
