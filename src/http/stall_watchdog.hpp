// A debug aid for the rule that nothing blocks an I/O thread: a thread of its own posts a
// heartbeat to every I/O thread's event loop every few milliseconds and reports a loop that runs
// it later than a threshold ("I/O thread stalled"), aborting the process when asked to, so a
// blocking call that slipped onto an I/O thread fails the tests.
#pragma once

#include <boost/asio/io_context.hpp>

#include <memory>
#include <thread>
#include <vector>

#include "http/server_options.hpp"

namespace qel::http {

class StallWatchdog {
 public:
  // Watches `loops` (which outlive it) while it lives; nothing when `watch.threshold` is 0.
  StallWatchdog(std::vector<boost::asio::io_context*> loops, StallWatch watch);
  ~StallWatchdog();
  StallWatchdog(const StallWatchdog&) = delete;
  StallWatchdog& operator=(const StallWatchdog&) = delete;

  struct State;

 private:
  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace qel::http
