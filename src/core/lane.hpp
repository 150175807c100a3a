// A lane: a fixed number of threads for work that blocks or burns CPU (bcrypt, SMTP, outgoing
// calls), with a queue limit. A coroutine hands work to the lane and is resumed on its own
// executor with the result, so no I/O thread waits; a full lane answers ErrServerBusy at once.
#pragma once

#include <boost/asio/async_result.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "core/client_errors.hpp"
#include "core/result.hpp"
#include "core/task.hpp"

namespace qel {

class Lane {
 public:
  // `threads` run the work; up to `queueLimit` more wait for one. Both at least 1.
  Lane(std::string name, size_t threads, size_t queueLimit);
  // Lets queued work finish, then joins the threads.
  ~Lane();
  // Refuses new work, lets queued work finish and joins the threads (the destructor does the
  // same). Called before the event loops the results go to are destroyed.
  void stop();
  // The same in steps, so a shutdown can bound it: close() refuses new work and lets the threads
  // end once the queue is empty; awaitEnd() waits for that until `until` and joins the threads
  // when they have ended (true) or returns false.
  void close();
  bool awaitEnd(std::chrono::steady_clock::time_point until);
  // Gives up on the work: what is queued is dropped, the blocking calls in flight are aborted
  // (see CallAbort), and every caller still waiting, dropped or running, gets ErrServerBusy, so
  // no request goes on with half its work done. Refuses new work from then on.
  void abandon();
  Lane(const Lane&) = delete;
  Lane& operator=(const Lane&) = delete;

  struct Stats {
    size_t threads = 0;
    size_t busy = 0;
    size_t queued = 0;
  };
  Stats stats() const;
  // Whether run() would be refused right now: lets a caller answer busy before it changes
  // anything, where a refusal halfway through would leave work half done.
  bool full() const;
  const std::string& name() const;

  // Runs `work` (returning Result<T>) on a lane thread. An exception it throws is rethrown in
  // the awaiting coroutine.
  template <class F>
  auto run(F work) -> Task<std::invoke_result_t<F&>> {
    using R = std::invoke_result_t<F&>;
    auto initiate = [this, work = std::move(work)](auto handler) mutable {
      auto h = std::make_shared<decltype(handler)>(std::move(handler));
      auto refuse = [h]() {
        auto ex = boost::asio::get_associated_executor(*h);
        boost::asio::post(ex, [h]() mutable { (*h)(nullptr, R(Fail(ErrServerBusy))); });
      };
      bool taken = submit(Job{
          .run =
              [this, h, refuse, work = std::move(work)]() mutable {
                std::exception_ptr thrown;
                std::optional<R> out;
                try {
                  out.emplace(work());
                } catch (...) {
                  thrown = std::current_exception();
                }
                // Abandoned meanwhile: the answer may be cut short, and the caller must not
                // build on it while the process ends.
                if (abandoned()) return refuse();
                auto ex = boost::asio::get_associated_executor(*h);
                boost::asio::post(ex, [h, thrown, out = std::move(out)]() mutable {
                  (*h)(thrown, out ? std::move(*out) : R(Fail(ErrServerBusy)));
                });
              },
          .drop = refuse});
      if (!taken) refuse();
    };
    co_return co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&,
                                                   void(std::exception_ptr, R)>(
        std::move(initiate), boost::asio::use_awaitable);
  }

  struct State;

 private:
  struct Job {
    std::function<void()> run;
    std::function<void()> drop;  // completes the caller with its error instead
  };
  // False when the queue is full.
  bool submit(Job job);
  bool abandoned() const;
  std::shared_ptr<State> state_;
};

}  // namespace qel
