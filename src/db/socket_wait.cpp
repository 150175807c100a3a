#include "db/socket_wait.hpp"

#include <mysql.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include <memory>
#include <optional>

namespace qel::db {
namespace {

namespace asio = boost::asio;
using Descriptor = asio::posix::stream_descriptor;

// The descriptor only lends the socket to the event loop: it is released, never closed, however
// the wait ends (a coroutine destroyed at shutdown included).
struct Lent {
  std::shared_ptr<Descriptor> descriptor;
  ~Lent() {
    boost::system::error_code ec;
    descriptor->cancel(ec);
    descriptor->release();
  }
};

}  // namespace

Task<int> WaitForSocket(int fd, int wanted, std::chrono::milliseconds timeout) {
  auto ex = co_await asio::this_coro::executor;
  const bool writing = (wanted & MYSQL_WAIT_WRITE) != 0;
  const bool reading = (wanted & (MYSQL_WAIT_READ | MYSQL_WAIT_EXCEPT)) != 0;
  if (!writing && !reading) {
    // Only a time to wait out (the library asked for nothing else).
    asio::steady_timer pause(ex, timeout);
    co_await pause.async_wait(asio::use_awaitable);
    co_return MYSQL_WAIT_TIMEOUT;
  }
  Lent lent{std::make_shared<Descriptor>(ex, fd)};
  auto fired = std::make_shared<bool>(false);
  std::optional<asio::steady_timer> timer;
  if ((wanted & MYSQL_WAIT_TIMEOUT) != 0) {
    timer.emplace(ex, timeout);
    // The handler may run after this frame is gone: it holds what it touches.
    timer->async_wait([d = lent.descriptor, fired](const boost::system::error_code& ec) {
      if (ec) return;
      *fired = true;
      boost::system::error_code ignored;
      d->cancel(ignored);
    });
  }
  auto kind = writing ? Descriptor::wait_write : Descriptor::wait_read;
  auto [ec] = co_await lent.descriptor->async_wait(kind, asio::as_tuple(asio::use_awaitable));
  if (timer) timer->cancel();
  // The socket is ready even if the timer fired in the same turn of the loop: the answer that
  // came is read rather than the session given up for a time-out.
  if (!ec) co_return writing ? MYSQL_WAIT_WRITE : MYSQL_WAIT_READ;
  if (*fired) co_return MYSQL_WAIT_TIMEOUT;
  // On an error of the wait itself the library tries the socket and reports what it finds.
  co_return wanted & (MYSQL_WAIT_READ | MYSQL_WAIT_WRITE);
}

}  // namespace qel::db
