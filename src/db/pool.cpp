#include "db/pool.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <atomic>
#include <exception>
#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <deque>
#include <iterator>
#include <mutex>
#include <optional>
#include <vector>

#include "core/text.hpp"
#include "db/connection.hpp"
#include "db/galera_retry.hpp"
#include "db/socket_home.hpp"
#include "db/statement_log.hpp"

namespace qel::db {
namespace {

// How many of the most recently given-back idle connections are looked at for one whose socket
// is registered with the caller's loop (moving a registration costs two system calls).
constexpr size_t kAffinityScan = 32;

// Repeating a statement that may already have run is safe only when it changes nothing.
bool isReadOnly(std::string_view sql) {
  std::string head = ToLower(TrimSpace(sql).substr(0, 6));
  return head == "select";
}

// Later calls of a pool that cannot connect carry ErrNoDatabase, so callers may tell it apart.
Error connectError(const Error& cause) {
  if (cause.is(ErrNoDatabase)) return cause;
  return wrap("failed to connect to database", wrap(cause.text(), ErrNoDatabase));
}

// A session lost in the middle of a statement (server gone, time-out) is the same outage.
Error lostError(const Error& cause) { return wrap(cause.text(), ErrNoDatabase); }

}  // namespace

// A caller waiting for a free connection at MaxOpenConns. A connection given back goes to the
// oldest waiter directly (or, when it was closed, the right to open one in its place), so a
// caller that gives one back and asks again at once cannot overtake a waiter. Its timer runs to
// the deadline (or for ever) and is cancelled to wake it, always on the waiter's own executor.
struct PoolWaiter {
  explicit PoolWaiter(const boost::asio::any_io_executor& ex)
      : executor(ex),
        loop(SocketHome::LoopOf(ex)),
        timer(ex, boost::asio::steady_timer::time_point::max()) {}
  boost::asio::any_io_executor executor;
  const void* loop;  // as Connection::loop() names it
  boost::asio::steady_timer timer;
  // Guarded by the pool's mutex.
  bool served = false;               // taken off the queue with a connection or a slot
  int passedOver = 0;                // times a later waiter on a connection's own loop went first
  std::unique_ptr<Connection> conn;  // the connection handed over; null with a slot
};

// A given-back connection goes to a waiter on the loop its socket is registered with, when one
// is among the first in the queue: handing it to another loop moves the registration (two
// epoll_ctl calls) and wakes that loop's thread. No waiter is passed over more than four times,
// so the oldest is still served within a few statements of its turn.
constexpr std::size_t kOwnLoopWindow = 32;
constexpr int kMaxPassedOver = 4;

struct Pool::Impl {
  explicit Impl(const config::DatabaseConfig& c)
      : cfg(c),
        maxOpen(c.MaxOpenConns > 0 ? c.MaxOpenConns : 0),
        maxIdle(c.MaxIdleConns > 0 ? c.MaxIdleConns : 0),
        maxLifetime(c.ConnMaxLifetime > config::Duration::zero() ? c.ConnMaxLifetime
                                                                 : config::Duration::zero()),
        maxWait(c.PoolWaitTimeout > config::Duration::zero() ? c.PoolWaitTimeout
                                                             : config::Duration::zero()) {}

  const config::DatabaseConfig cfg;
  const std::int64_t maxOpen;  // 0: no limit
  const std::int64_t maxIdle;  // 0: none kept
  const config::Duration maxLifetime;  // 0: no age limit
  const config::Duration maxWait;      // for a free connection at maxOpen; 0: no deadline

  mutable std::mutex mu;
  // Oldest first; never waiting while a connection is idle (one given back is handed over).
  std::deque<std::shared_ptr<PoolWaiter>> waiters;
  // An idle connection with the loop its socket is registered with, read when it was given
  // back (the lookup for the caller's loop then stays within this list, under the mutex).
  struct Idle {
    const void* loop;
    std::unique_ptr<Connection> conn;
  };
  std::deque<Idle> idle;  // most recently released at the back
  std::int64_t open = 0;  // idle + in use + being opened + handed to a waiter
  std::atomic<bool> connected{false};

  // Connecting: one attempt in flight at a time. While attempts fail, callers that need a new
  // connection fail at once with the last failure, and the next attempt waits 50 ms, doubling
  // to 1 s; the first success ends the wait. So an outage costs a handful of connects, not one
  // per request, and the database is not met by a storm of them when it comes back.
  static constexpr std::chrono::milliseconds kFirstBackoff{50};
  static constexpr std::chrono::milliseconds kLastBackoff{1000};
  bool connecting = false;
  int connectFailures = 0;  // in a row
  std::chrono::steady_clock::time_point nextAttempt{};
  std::optional<Error> lastConnectError;
  // Callers waiting for the attempt in flight while the database was last reachable.
  std::vector<std::shared_ptr<PoolWaiter>> connectWaiters;

  // A connection lent to one caller, who gives it back saying whether it broke. One whose
  // caller's coroutine is destroyed first (its event loop shut down mid-call) is given back as
  // broken, so the pool never counts a connection that nobody holds.
  class Lease {
   public:
    Lease(Impl& impl, std::unique_ptr<Connection> c) : impl_(&impl), conn_(std::move(c)) {}
    Lease(Lease&& other) noexcept = default;
    Lease& operator=(Lease&&) = delete;
    ~Lease() {
      if (conn_) impl_->release(std::move(conn_), true);
    }
    Connection* operator->() const { return conn_.get(); }
    Connection& operator*() const { return *conn_; }
    void giveBack(bool broken) { impl_->release(std::move(conn_), broken); }

   private:
    Impl* impl_;
    std::unique_ptr<Connection> conn_;
  };

  bool expired(const Connection& c) const {
    return maxLifetime != config::Duration::zero() &&
           std::chrono::steady_clock::now() - c.createdAt() >= maxLifetime;
  }

  // Hands `c` (null: the right to open a connection, already counted in `open`) to the oldest
  // waiter and wakes it; false when nobody waits. Called with the mutex held.
  bool handToWaiter(std::unique_ptr<Connection>& c) {
    if (waiters.empty()) return false;
    std::size_t at = waiterFor(c.get());
    for (std::size_t i = 0; i < at; ++i) ++waiters[i]->passedOver;
    std::shared_ptr<PoolWaiter> w = std::move(waiters[at]);
    waiters.erase(waiters.begin() + static_cast<std::ptrdiff_t>(at));
    w->served = true;
    w->conn = std::move(c);
    boost::asio::post(w->executor, [w] { w->timer.cancel(); });
    return true;
  }

  // Where in the queue the waiter to serve with `c` stands (null: a slot, for the oldest).
  // Mutex held, queue not empty.
  std::size_t waiterFor(const Connection* c) const {
    const void* loop = c != nullptr ? c->loop() : nullptr;
    if (loop == nullptr) return 0;
    std::size_t window = std::min(waiters.size(), kOwnLoopWindow);
    for (std::size_t i = 0; i < window; ++i) {
      const PoolWaiter& w = *waiters[i];
      if (w.loop == loop || w.passedOver >= kMaxPassedOver) return i;
    }
    return 0;
  }

  // A connection that was counted is gone: a waiter may open one in its place. Mutex held.
  void freeSlot() {
    std::unique_ptr<Connection> none;
    if (!handToWaiter(none)) --open;
  }

  // The queue entry of one waiting caller. A coroutine destroyed while it waits (its event
  // loop shut down) leaves the queue, and passes on what was already handed to it.
  struct Turn {
    Impl& impl;
    std::shared_ptr<PoolWaiter> w;
    bool settled = false;
    ~Turn() {
      if (settled) return;
      std::unique_ptr<Connection> handed;
      {
        std::lock_guard lock(impl.mu);
        if (!w->served) {
          std::erase(impl.waiters, w);
          return;
        }
        handed = std::move(w->conn);
        if (!handed) impl.freeSlot();
      }
      if (handed) impl.release(std::move(handed), false);
    }
  };

  // Waits in the queue until served or the deadline passes; the mutex is held on entry and
  // released on return. Null when the deadline passed first.
  Task<std::shared_ptr<PoolWaiter>> waitForTurn(std::unique_lock<std::mutex>& lock) {
    auto w = std::make_shared<PoolWaiter>(co_await boost::asio::this_coro::executor);
    if (maxWait != config::Duration::zero()) {
      w->timer.expires_after(
          std::chrono::duration_cast<std::chrono::steady_clock::duration>(maxWait));
    }
    waiters.push_back(w);
    lock.unlock();
    Turn turn{*this, w};
    co_await w->timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
    lock.lock();
    turn.settled = true;
    const bool served = w->served;
    if (!served) std::erase(waiters, w);
    lock.unlock();
    if (!served) co_return nullptr;
    co_return w;
  }

  // The idle connection to lend next: the most recently given back among those whose socket is
  // registered with the caller's loop, else the most recently given back. Mutex held.
  std::unique_ptr<Connection> takeIdle(const void* loop) {
    auto at = std::prev(idle.end());
    size_t looked = 0;
    for (auto it = idle.rbegin(); it != idle.rend() && looked < kAffinityScan; ++it, ++looked) {
      if (it->loop == loop) {
        at = std::prev(it.base());
        break;
      }
    }
    std::unique_ptr<Connection> c = std::move(at->conn);
    idle.erase(at);
    return c;
  }

  // A connect that failed: the next may start only after the backoff. Mutex held.
  void noteConnectFailure(const Error& err) {
    ++connectFailures;
    auto backoff = kFirstBackoff * (1 << std::min(connectFailures - 1, 5));
    nextAttempt = std::chrono::steady_clock::now() +
                  std::min<std::chrono::nanoseconds>(backoff, kLastBackoff);
    lastConnectError = connectError(err);
  }

  // The end of the attempt in flight (also when its coroutine is destroyed mid-connect).
  struct ConnectAttempt {
    Impl& impl;
    ~ConnectAttempt() {
      std::lock_guard guard(impl.mu);
      impl.connecting = false;
      for (auto& w : impl.connectWaiters) {
        boost::asio::post(w->executor, [w] { w->timer.cancel(); });
      }
      impl.connectWaiters.clear();
    }
  };

  // Waits until the attempt in flight has ended; the mutex is held on entry and on return.
  Task<void> waitForConnect(std::unique_lock<std::mutex>& lock) {
    auto w = std::make_shared<PoolWaiter>(co_await boost::asio::this_coro::executor);
    connectWaiters.push_back(w);
    lock.unlock();
    // A coroutine destroyed while it waits (its event loop shut down) leaves the list.
    struct Leave {
      Impl& impl;
      std::shared_ptr<PoolWaiter>& w;
      bool settled = false;
      ~Leave() {
        if (settled) return;
        std::lock_guard guard(impl.mu);
        std::erase(impl.connectWaiters, w);
      }
    } leave{*this, w};
    co_await w->timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
    lock.lock();
    leave.settled = true;
    std::erase(connectWaiters, w);  // normally cleared by the attempt that woke it
  }

  // The right to make the one connect attempt, or the failure that answers at once. Mutex held
  // on entry and on return.
  Task<Result<void>> takeConnectTurn(std::unique_lock<std::mutex>& lock) {
    for (;;) {
      if (connecting && connectFailures == 0) {
        co_await waitForConnect(lock);
        continue;
      }
      if (connecting || (connectFailures > 0 && std::chrono::steady_clock::now() < nextAttempt)) {
        co_return Fail(*lastConnectError);
      }
      connecting = true;
      co_return Result<void>{};
    }
  }

  // A connection for one caller: a live idle one, one handed over by a caller giving it back,
  // or a new one within MaxOpenConns. `fresh` (a retry after a lost session) passes over the
  // idle ones: they most likely lead to the same server, which is going away or has left the
  // cluster, or through the same balancer that is cutting its sessions; at MaxOpenConns the
  // oldest idle one is closed to make room.
  Task<Result<Lease>> acquire(bool fresh = false) {
    const void* loop = SocketHome::LoopOf(co_await boost::asio::this_coro::executor);
    std::unique_lock lock(mu);
    std::unique_ptr<Connection> makingRoom;
    if (fresh && !idle.empty() && maxOpen != 0 && open >= maxOpen) {
      makingRoom = std::move(idle.front().conn);
      idle.pop_front();
      --open;
    }
    while (!fresh && !idle.empty()) {
      std::unique_ptr<Connection> c = takeIdle(loop);
      // The liveness check is a system call: made outside the lock every caller shares.
      lock.unlock();
      if (!expired(*c) && c->alive()) co_return Lease(*this, std::move(c));
      c.reset();
      lock.lock();
      --open;  // dropped silently: the server closed it or it is too old
    }
    if (maxOpen == 0 || open < maxOpen) {
      ++open;
      lock.unlock();
      makingRoom.reset();  // closing talks to the server: outside the lock
    } else {
      std::shared_ptr<PoolWaiter> served = co_await waitForTurn(lock);
      if (!served) {
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(maxWait).count();
        co_return Fail(wrap(fmt::format("no free database connection within {}ms", ms),
                            ErrNoDatabase));
      }
      std::unique_ptr<Connection> handed = std::move(served->conn);
      if (handed && handed->alive()) co_return Lease(*this, std::move(handed));
      handed.reset();  // closed while it was handed over: open one in its place
    }
    // The place counted for the new connection is freed when the connect fails, or never ends
    // because the coroutine is destroyed.
    struct Opening {
      Impl& impl;
      bool done = false;
      ~Opening() {
        if (done) return;
        std::lock_guard guard(impl.mu);
        impl.freeSlot();
      }
    } opening{*this};
    lock.lock();
    Result<void> turn = co_await takeConnectTurn(lock);
    lock.unlock();
    if (!turn) co_return Fail(turn.error());
    Result<std::unique_ptr<Connection>> c = Fail(ErrNoDatabase);
    {
      ConnectAttempt attempt{*this};
      c = co_await connect();
      std::lock_guard guard(mu);
      if (c) {
        connectFailures = 0;
      } else {
        noteConnectFailure(c.error());
      }
    }
    if (!c) co_return Fail(c.error());
    opening.done = true;
    connected = true;
    co_return Lease(*this, std::move(*c));
  }

  // A new session. A connect that reached a server which then refused or dropped it (a node
  // shutting down or not in the cluster yet) is tried again after a short pause, twice: behind
  // the load balancer the next attempt usually reaches a node that is up. A refused TCP connect
  // is not: nothing listens, and the balancer already tries its other servers itself.
  Task<Result<std::unique_ptr<Connection>>> connect() {
    static constexpr std::array<std::chrono::milliseconds, 2> kPauses{
        std::chrono::milliseconds(100), std::chrono::milliseconds(250)};
    for (size_t attempt = 0;; ++attempt) {
      auto started = std::chrono::steady_clock::now();
      unsigned code = 0;
      auto c = co_await Connection::Connect(cfg, code);
      if (c || attempt == kPauses.size() || !IsRefusedByServer(code)) co_return c;
      {
        // Callers meanwhile fail at once rather than wait through the pauses.
        std::lock_guard guard(mu);
        noteConnectFailure(c.error());
      }
      // A connect that used up its time-out would most likely do so again.
      if (cfg.ConnectTimeout > config::Duration::zero() &&
          std::chrono::steady_clock::now() - started >= cfg.ConnectTimeout) {
        co_return c;
      }
      boost::asio::steady_timer pause(co_await boost::asio::this_coro::executor,
                                      kPauses[attempt]);
      co_await pause.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
    }
  }

  void release(std::unique_ptr<Connection> c, bool broken) {
    const void* loop = c->loop();
    std::unique_lock lock(mu);
    if (broken || expired(*c)) {
      freeSlot();
    } else if (handToWaiter(c)) {
      return;
    } else if (static_cast<std::int64_t>(idle.size()) < maxIdle) {
      idle.push_back(Idle{loop, std::move(c)});
      return;
    } else {
      --open;
    }
    lock.unlock();
    c.reset();  // closing talks to the server: outside the lock
  }

  // One statement with at most one retry on a fresh connection, when the first connection
  // turned out broken and the statement cannot have taken effect or is safe to repeat.
  Task<Result<StatementResult>> run(std::string_view sql, const std::vector<Param>& params) {
    bool lost = false;
    for (int attempt = 0;; ++attempt) {
      auto conn = co_await acquire(lost);
      if (!conn) {
        Error err = connectError(conn.error());
        LogStatementError(sql, err.text());
        co_return Fail(err);
      }
      StatementFailure failure;
      auto result = co_await (*conn)->run(sql, params, failure);
      conn->giveBack(failure.broken);
      if (result) co_return result;
      bool repeatable = !failure.executed || isReadOnly(sql) ||
                        failure.code == CR_SERVER_GONE_ERROR || failure.code == kNodeNotReady;
      // A time-out is not retried: the next session would most likely wait as long again.
      if (failure.broken && !failure.timedOut && repeatable && attempt == 0) {
        lost = true;
        continue;
      }
      if (IsConflict(failure.code) && attempt == 0) {
        LogStatementError(sql, result.error().text() + " (retried once)");
        continue;
      }
      LogStatementError(sql, result.error().text());
      co_return Fail(failure.broken ? lostError(result.error()) : result.error());
    }
  }
};

Pool::Pool(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Pool::~Pool() = default;

std::unique_ptr<Pool> Pool::Lazy(const config::DatabaseConfig& cfg) {
  return std::unique_ptr<Pool>(new Pool(std::make_unique<Impl>(cfg)));
}

Result<std::unique_ptr<Pool>> Pool::Open(const config::DatabaseConfig& cfg) {
  std::unique_ptr<Pool> pool = Lazy(cfg);
  auto conn = RunSync(pool->impl_->acquire());
  if (!conn) return Fail(wrap("failed to connect to database", conn.error()));
  conn->giveBack(false);
  return pool;
}

Task<Result<std::vector<Row>>> Pool::queryAsync(std::string_view sql,
                                                const std::vector<Param>& params) {
  auto r = co_await impl_->run(sql, params);
  if (!r) co_return Fail(r.error());
  co_return std::move(r->rows);
}

Task<Result<Row>> Pool::queryOneAsync(std::string_view sql, const std::vector<Param>& params) {
  auto rows = co_await queryAsync(sql, params);
  if (!rows) co_return Fail(rows.error());
  // A miss is an ordinary answer (an unknown language id, a wrong e-mail), not worth a line.
  if (rows->empty()) co_return Fail(ErrRecordNotFound);
  co_return std::move(rows->front());
}

Task<Result<ExecResult>> Pool::execAsync(std::string_view sql, const std::vector<Param>& params) {
  auto r = co_await impl_->run(sql, params);
  if (!r) co_return Fail(r.error());
  co_return r->exec;
}

Result<std::vector<Row>> Pool::query(std::string_view sql, const std::vector<Param>& params) {
  return RunSync(queryAsync(sql, params));
}

Result<Row> Pool::queryOne(std::string_view sql, const std::vector<Param>& params) {
  return RunSync(queryOneAsync(sql, params));
}

Result<ExecResult> Pool::exec(std::string_view sql, const std::vector<Param>& params) {
  return RunSync(execAsync(sql, params));
}

Result<std::vector<Row>> Pool::Tx::query(std::string_view sql, const std::vector<Param>& params) {
  return RunSync(tx_.query(sql, params));
}

Result<ExecResult> Pool::Tx::exec(std::string_view sql, const std::vector<Param>& params) {
  return RunSync(tx_.exec(sql, params));
}

Result<void> Pool::transaction(const std::function<Result<void>(Tx&)>& work) {
  return RunSync(transactionAsync([&work](AsyncTx& async) -> Task<Result<void>> {
    Tx tx(async);
    co_return work(tx);
  }));
}

Pool::Stats Pool::stats() const {
  std::lock_guard lock(impl_->mu);
  Stats s;
  s.open = static_cast<int>(impl_->open);
  s.idle = static_cast<int>(impl_->idle.size());
  s.inUse = s.open - s.idle;
  s.waiting = static_cast<int>(impl_->waiters.size());
  return s;
}

bool Pool::everConnected() const { return impl_->connected; }

namespace {

// The statements of one transaction, on its one connection. A statement is never retried on
// its own: a lost connection has rolled the whole transaction back.
class TxImpl final : public Pool::AsyncTx {
 public:
  explicit TxImpl(Connection& conn) : conn_(conn) {}

  Task<Result<std::vector<Row>>> query(std::string_view sql,
                                       const std::vector<Param>& params) override {
    auto r = co_await run(sql, params);
    if (!r) co_return Fail(r.error());
    co_return std::move(r->rows);
  }
  Task<Result<ExecResult>> exec(std::string_view sql, const std::vector<Param>& params) override {
    auto r = co_await run(sql, params);
    if (!r) co_return Fail(r.error());
    co_return r->exec;
  }
  bool broken() const { return broken_; }
  void markBroken(bool b) { broken_ = broken_ || b; }
  // Rolled back by the server, so running the work again from the start is safe: a conflict,
  // or a session lost before COMMIT (not a time-out: the next would most likely wait as long).
  bool rerunnable() const { return conflicted_ || lost_; }
  bool lostSession() const { return lost_; }
  void noteFailure(unsigned code) { conflicted_ = conflicted_ || IsConflict(code); }
  // A COMMIT that a node refused unrun (it left the cluster): nothing was committed.
  void noteCommitRefused(unsigned code) { lost_ = lost_ || code == kNodeNotReady; }

 private:
  Task<Result<StatementResult>> run(std::string_view sql, const std::vector<Param>& params) {
    StatementFailure failure;
    auto r = co_await conn_.run(sql, params, failure);
    if (!r) {
      markBroken(failure.broken);
      noteFailure(failure.code);
      lost_ = lost_ || (failure.broken && !failure.timedOut);
      LogStatementError(sql, r.error().text());
      if (failure.broken) co_return Fail(lostError(r.error()));
    }
    co_return r;
  }

  Connection& conn_;
  bool broken_ = false;
  bool conflicted_ = false;
  bool lost_ = false;
};

// A connection with its transaction begun. Nothing has run yet, so a broken connection is
// simply replaced once, by a fresh one.
Task<Result<Pool::Impl::Lease>> begin(Pool::Impl& impl, bool fresh) {
  constexpr std::string_view kBegin = "START TRANSACTION";
  for (int attempt = 0;; ++attempt) {
    auto c = co_await impl.acquire(fresh || attempt > 0);
    if (!c) {
      Error err = connectError(c.error());
      LogStatementError(kBegin, err.text());
      co_return Fail(err);
    }
    StatementFailure failure;
    auto begun = co_await (*c)->command(kBegin, failure);
    if (begun) co_return std::move(*c);
    c->giveBack(failure.broken);
    if (!failure.broken || failure.timedOut || attempt > 0) {
      LogStatementError(kBegin, begun.error().text());
      co_return Fail(failure.broken ? lostError(begun.error()) : begun.error());
    }
  }
}

// Commits a transaction whose work succeeded, or rolls back one whose work failed.
Task<Result<void>> finish(Connection& conn, TxImpl& tx, Result<void> outcome) {
  StatementFailure failure;
  if (outcome) {
    auto committed = co_await conn.command("COMMIT", failure);
    if (!committed) {
      tx.noteFailure(failure.code);
      tx.noteCommitRefused(failure.code);
      LogStatementError("COMMIT", committed.error().text());
      tx.markBroken(true);  // the session's transaction state is unknown: do not reuse it
      co_return Fail(failure.broken ? lostError(committed.error()) : committed.error());
    }
  } else if (!tx.broken()) {
    auto rolledBack = co_await conn.command("ROLLBACK", failure);
    if (!rolledBack) {
      LogStatementError("ROLLBACK", rolledBack.error().text());
      tx.markBroken(true);
    }
  }
  co_return outcome;
}

// One run of a transaction; `rerun` tells whether it failed in a way after which the server
// has rolled it back (a deadlock, a Galera certification failure, a session lost before COMMIT),
// `lost` whether its session was lost (the run again then begins on a fresh connection).
Task<Result<void>> runTransaction(Pool::Impl& impl, const Pool::AsyncWork& work, bool fresh,
                                  bool& rerun, bool& lost) {
  auto begun = co_await begin(impl, fresh);
  if (!begun) co_return Fail(begun.error());
  Pool::Impl::Lease conn = std::move(*begun);
  TxImpl tx(*conn);
  Result<void> outcome;
  std::exception_ptr thrown;
  try {
    outcome = co_await work(tx);
  } catch (...) {
    thrown = std::current_exception();
  }
  if (thrown) {
    conn.giveBack(true);  // the open transaction dies with the session
    std::rethrow_exception(thrown);
  }
  outcome = co_await finish(*conn, tx, std::move(outcome));
  conn.giveBack(tx.broken());
  rerun = !outcome && tx.rerunnable();
  lost = tx.lostSession();
  co_return outcome;
}

}  // namespace

// A transaction that lost to a concurrent one, or lost its node, is run again from the start; a
// few times, as two transactions over the same busy rows (a shop's state counts) can meet again.
Task<Result<void>> Pool::transactionAsync(AsyncWork work) {
  constexpr int kRuns = 4;
  bool rerun = false, lost = false;
  Result<void> outcome = co_await runTransaction(*impl_, work, false, rerun, lost);
  for (int run = 1; rerun && run < kRuns; ++run) {
    outcome = co_await runTransaction(*impl_, work, lost, rerun, lost);
  }
  co_return outcome;
}

}  // namespace qel::db
