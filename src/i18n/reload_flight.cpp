#include "i18n/reload_flight.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include <exception>
#include <utility>

namespace qel::i18n {

// A parked caller: its timer never expires on its own and is cancelled to wake it, always on
// the caller's own executor.
struct ReloadFlight::Waiter {
  explicit Waiter(const boost::asio::any_io_executor& ex)
      : executor(ex), timer(ex, boost::asio::steady_timer::time_point::max()) {}
  boost::asio::any_io_executor executor;
  boost::asio::steady_timer timer;
};

void ReloadFlight::wakeAll() {
  for (std::shared_ptr<Waiter>& w : waiters_) {
    boost::asio::post(w->executor, [w] { w->timer.cancel(); });
  }
  waiters_.clear();
}

Task<void> ReloadFlight::waitForRead(std::unique_lock<std::mutex>& lock) {
  auto w = std::make_shared<Waiter>(co_await boost::asio::this_coro::executor);
  waiters_.push_back(w);
  lock.unlock();
  co_await w->timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
  lock.lock();
}

Task<Result<void>> ReloadFlight::Join(Read read) {
  std::unique_lock lock(mu_);
  // A read already running may have queried before this call: wait for the next one.
  const std::uint64_t wanted = started_ + 1;
  while (finished_ < wanted) {
    if (running_) {
      co_await waitForRead(lock);
      continue;
    }
    running_ = true;
    // Too soon after the last read that succeeded: wait for its interval to pass. Callers
    // arriving meanwhile share the read that follows (not started yet, so after their call).
    // A failed read holds nothing back: a gone database is answered at once.
    const auto due = lastGoodStart_ + minInterval_;
    if (std::chrono::steady_clock::now() < due) {
      lock.unlock();
      boost::asio::steady_timer pause(co_await boost::asio::this_coro::executor, due);
      co_await pause.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
      lock.lock();
    }
    const std::uint64_t generation = ++started_;
    const auto startedAt = std::chrono::steady_clock::now();
    lock.unlock();
    Result<void> result;
    std::exception_ptr thrown;
    try {
      result = co_await read();
    } catch (...) {
      thrown = std::current_exception();
    }
    lock.lock();
    running_ = false;
    if (!thrown) {
      finished_ = generation;
      if (result) lastGoodStart_ = startedAt;
      last_ = std::move(result);
    }
    wakeAll();
    if (thrown) {
      lock.unlock();
      std::rethrow_exception(thrown);
    }
  }
  co_return last_;
}

}  // namespace qel::i18n
