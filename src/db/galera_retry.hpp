// The answers of a Galera cluster (and of InnoDB) that mean "run it again", used by the pool's
// retry rule beside the lost-connection rule.
#pragma once

#include <errmsg.h>
#include <mysqld_error.h>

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
// yet, shutting down, killed, or lost in the handshake.
inline bool IsRefusedByServer(unsigned code) {
  switch (code) {
    case kNodeNotReady:
    case ER_SERVER_SHUTDOWN:
    case ER_CONNECTION_KILLED:
    case CR_SERVER_GONE_ERROR:
    case CR_SERVER_LOST:
    case CR_SERVER_LOST_EXTENDED:
      return true;
    default:
      return false;
  }
}

}  // namespace qel::db
