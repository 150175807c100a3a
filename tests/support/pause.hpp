// Waiting inside a test's route handler the way a real handler waits: on the I/O thread's
// event loop, never by parking the thread.
#pragma once

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <future>

#include "core/task.hpp"

namespace qel::test {

inline Task<void> Pause(std::chrono::milliseconds d) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, d);
  co_await timer.async_wait(boost::asio::use_awaitable);
}

// Until the future is ready (looked at every few milliseconds).
inline Task<void> AwaitReady(std::shared_future<void> f) {
  while (f.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    co_await Pause(std::chrono::milliseconds(5));
  }
}

}  // namespace qel::test
