#include "db/socket_home.hpp"

#include <mysql.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <cstdint>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace qel::db {

namespace asio = boost::asio;
using Descriptor = asio::posix::stream_descriptor;

namespace {

class LoopRegistry;

asio::execution_context& contextOf(const asio::any_io_executor& ex) {
  return asio::query(ex, asio::execution::context_as<asio::execution_context&>);
}

}  // namespace

struct SocketHome::State : std::enable_shared_from_this<State> {
  explicit State(int f) : fd(f) {}

  // Moves the registration to the loop of `ex`; false when that loop is ending. Mutex held.
  bool settleOn(const asio::any_io_executor& ex);
  // Releases the registration, wherever it is. Mutex held.
  void leave();

  const int fd;  // the client library's
  std::mutex mu;
  // A duplicate of fd, which is what the loop registers: the library closes its socket on a
  // broken session, and the number may then go to another session's socket before this
  // registration is released. The duplicate keeps its number until the session is gone.
  int own = -1;
  LoopRegistry* registry = nullptr;      // the loop's list this socket is on; null: none
  std::optional<Descriptor> descriptor;  // registered with that loop while registry is set
  std::uint64_t waits = 0;               // numbers each wait, so a late timer spares the next
  std::atomic<const void*> loop{nullptr};
};

namespace {

// Per event loop: the sockets registered with it. It is created after the loop's reactor, so
// it is shut down before it and releases them while the reactor still works.
class LoopRegistry : public asio::execution_context::service {
 public:
  static inline asio::execution_context::id id;
  explicit LoopRegistry(asio::execution_context& ctx) : service(ctx) {}

  bool add(const std::shared_ptr<SocketHome::State>& s) {
    std::lock_guard lock(mu_);
    if (closed_) return false;
    homes_[s.get()] = s;
    return true;
  }
  void remove(SocketHome::State* s) {
    std::lock_guard lock(mu_);
    homes_.erase(s);
  }

 private:
  // The state's mutex is taken after this one is let go: a socket moving between loops holds
  // its own mutex and then takes a list's.
  void shutdown() override {
    std::unordered_map<SocketHome::State*, std::shared_ptr<SocketHome::State>> homes;
    {
      std::lock_guard lock(mu_);
      closed_ = true;
      homes.swap(homes_);
    }
    for (auto& [raw, home] : homes) {
      std::lock_guard lock(home->mu);
      if (home->registry == this) home->leave();
    }
  }

  std::mutex mu_;
  bool closed_ = false;
  std::unordered_map<SocketHome::State*, std::shared_ptr<SocketHome::State>> homes_;
};

}  // namespace

bool SocketHome::State::settleOn(const asio::any_io_executor& ex) {
  asio::execution_context& ctx = contextOf(ex);
  if (registry != nullptr && &registry->context() == &ctx) return true;
  leave();
  if (own < 0) own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) return false;
  try {
    descriptor.emplace(ex, own);
  } catch (const boost::system::system_error&) {
    descriptor.reset();
    return false;
  }
  // After the descriptor, which brought the loop's reactor into being.
  auto& list = asio::use_service<LoopRegistry>(ctx);
  if (!list.add(shared_from_this())) {
    descriptor->release();
    descriptor.reset();
    return false;
  }
  registry = &list;
  loop.store(&ctx, std::memory_order_relaxed);
  return true;
}

// Released before it leaves the loop's list: a loop that ends waits for the sockets on its list
// (on their mutex) before its reactor goes, so no release runs into the reactor's shutdown.
void SocketHome::State::leave() {
  if (registry == nullptr) return;
  descriptor->release();  // the duplicate stays open for the next loop to register
  descriptor.reset();
  registry->remove(this);
  registry = nullptr;
  loop.store(nullptr, std::memory_order_relaxed);
}

SocketHome::SocketHome(int fd) : state_(std::make_shared<State>(fd)) {}

SocketHome::~SocketHome() {
  std::lock_guard lock(state_->mu);
  state_->leave();
  if (state_->own >= 0) ::close(state_->own);
  state_->own = -1;
}

int SocketHome::fd() const { return state_->fd; }

const void* SocketHome::loop() const { return state_->loop.load(std::memory_order_relaxed); }

const void* SocketHome::LoopOf(const asio::any_io_executor& ex) { return &contextOf(ex); }

Task<int> SocketHome::wait(int wanted, std::chrono::milliseconds timeout) {
  auto ex = co_await asio::this_coro::executor;
  const bool writing = (wanted & MYSQL_WAIT_WRITE) != 0;
  const bool reading = (wanted & (MYSQL_WAIT_READ | MYSQL_WAIT_EXCEPT)) != 0;
  if (!writing && !reading) {
    asio::steady_timer pause(ex, timeout);
    co_await pause.async_wait(asio::use_awaitable);
    co_return MYSQL_WAIT_TIMEOUT;
  }
  Descriptor* descriptor = nullptr;
  std::uint64_t turn = 0;
  {
    std::lock_guard lock(state_->mu);
    if (state_->settleOn(ex)) {
      descriptor = &*state_->descriptor;
      turn = ++state_->waits;
    }
  }
  // No registration (the loop is ending): the library tries the socket and reports what it finds.
  if (descriptor == nullptr) co_return wanted & (MYSQL_WAIT_READ | MYSQL_WAIT_WRITE);

  auto fired = std::make_shared<bool>(false);
  std::optional<asio::steady_timer> timer;
  if ((wanted & MYSQL_WAIT_TIMEOUT) != 0) {
    timer.emplace(ex, timeout);
    // The handler may run after this wait is over, even after the socket has moved on.
    timer->async_wait([s = state_, turn, fired](const boost::system::error_code& ec) {
      if (ec) return;
      std::lock_guard lock(s->mu);
      if (s->waits != turn || !s->descriptor) return;
      *fired = true;
      boost::system::error_code ignored;
      s->descriptor->cancel(ignored);
    });
  }
  auto kind = writing ? Descriptor::wait_write : Descriptor::wait_read;
  auto [ec] = co_await descriptor->async_wait(kind, asio::as_tuple(asio::use_awaitable));
  if (timer) timer->cancel();
  // Ready even if the timer fired in the same turn of the loop: the answer is read.
  if (!ec) co_return writing ? MYSQL_WAIT_WRITE : MYSQL_WAIT_READ;
  if (*fired) co_return MYSQL_WAIT_TIMEOUT;
  // On an error of the wait itself the library tries the socket and reports what it finds.
  co_return wanted & (MYSQL_WAIT_READ | MYSQL_WAIT_WRITE);
}

}  // namespace qel::db
