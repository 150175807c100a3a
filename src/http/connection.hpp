// One client connection: requests read in sequence (keep-alive) within their time limits, the
// framing and body-budget checks, refused requests answered and closed gently, each request
// converted for the router and its answer written.
#pragma once

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <memory>
#include <string>

#include "http/body_budget.hpp"
#include "http/idle_connections.hpp"
#include "http/router.hpp"
#include "http/server_options.hpp"

namespace qel::http {

using SteadyClock = std::chrono::steady_clock;

struct Session : std::enable_shared_from_this<Session> {
  Session(boost::asio::ip::tcp::socket s, IdleConnections& idle)
      : socket(std::move(s)), idleConnections(idle) {}
  boost::asio::ip::tcp::socket socket;
  std::string remoteIp;
  std::string clientGroup;  // what the connection caps count it under (http/client_address.hpp)
  IdleConnections& idleConnections;  // of the session's I/O thread
  IdleConnections::Slot idleSlot;    // guarded by idleConnections
  // Only the session's own I/O thread touches the fields below. The server's sweep cancels the
  // pending operation of a session past its deadline.
  SteadyClock::time_point deadline = SteadyClock::time_point::max();
  bool busy = false;  // a request is being read or answered
  SteadyClock::time_point waitingSince;  // when the wait for the current request head began
};

// What every connection of one server shares; the server owns it and outlives its connections.
struct ConnectionShared {
  const Router& router;
  const ServerOptions& opts;
  BodyBudget& budget;
  const std::atomic<bool>& stopping;  // no further request is read once set
};

// Serves the session until the client leaves, a limit ends it or the server stops; the socket
// is closed on return.
boost::asio::awaitable<void> ServeConnection(const ConnectionShared& shared, Session& session);

}  // namespace qel::http
