// Task<T>: the awaitable every step of the request path returns, and RunSync to wait for one from
// a thread that is not an I/O thread (start-up, the command line, background threads, tests).
#pragma once

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <exception>
#include <optional>
#include <utility>

#include "core/io_thread.hpp"

namespace qel {

template <class T>
using Task = boost::asio::awaitable<T>;

// Runs the task to its end on a private event loop in the calling thread. Never call it on an
// I/O thread: the thread would be parked for the whole task (debug builds abort).
template <class T>
T RunSync(Task<T> task) {
  RefuseBlockingOnIoThread("RunSync");
  boost::asio::io_context loop(1);
  std::optional<T> out;
  std::exception_ptr thrown;
  auto run = [&]() -> Task<void> { out.emplace(co_await std::move(task)); };
  boost::asio::co_spawn(loop, run(), [&](std::exception_ptr e) { thrown = e; });
  loop.run();
  if (thrown) std::rethrow_exception(thrown);
  return std::move(*out);
}

inline void RunSync(Task<void> task) {
  RefuseBlockingOnIoThread("RunSync");
  boost::asio::io_context loop(1);
  std::exception_ptr thrown;
  boost::asio::co_spawn(loop, std::move(task), [&](std::exception_ptr e) { thrown = e; });
  loop.run();
  if (thrown) std::rethrow_exception(thrown);
}

}  // namespace qel

// The coroutine forms of QEL_TRY: `QEL_CO_TRY(auto x, co_await f());`.
#define QEL_CO_TRY(decl, expr) QEL_CO_TRY_IMPL(decl, expr, QEL_CONCAT(qel_co_try_, __LINE__))
#define QEL_CO_TRY_IMPL(decl, expr, tmp)              \
  auto tmp = (expr);                                  \
  if (!tmp) co_return ::qel::Fail(tmp.error());       \
  decl = std::move(*tmp)
#define QEL_CO_TRY_VOID(expr)                                          \
  do {                                                                 \
    auto qel_co_try_void_ = (expr);                                    \
    if (!qel_co_try_void_) co_return ::qel::Fail(qel_co_try_void_.error()); \
  } while (0)
