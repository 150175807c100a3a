#include "db/pool.hpp"

#include <fmt/format.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include "core/text.hpp"
#include "db/connection.hpp"
#include "db/galera_retry.hpp"
#include "db/statement_log.hpp"

namespace qel::db {
namespace {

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
  std::condition_variable freed;
  std::deque<std::unique_ptr<Connection>> idle;  // most recently released at the back
  std::int64_t open = 0;  // idle + in use + being opened
  int waiting = 0;
  std::atomic<bool> connected{false};

  bool expired(const Connection& c) const {
    return maxLifetime != config::Duration::zero() &&
           std::chrono::steady_clock::now() - c.createdAt() >= maxLifetime;
  }

  // A connection for one caller: a live idle one, or a new one within MaxOpenConns.
  Result<std::unique_ptr<Connection>> acquire() {
    std::unique_lock lock(mu);
    // One deadline for the whole wait, however often another caller wins the freed connection.
    std::optional<std::chrono::steady_clock::time_point> deadline;
    for (;;) {
      if (!idle.empty()) {
        std::unique_ptr<Connection> c = std::move(idle.back());
        idle.pop_back();
        // The liveness check is a system call: made outside the lock every caller shares.
        lock.unlock();
        if (!expired(*c) && c->alive()) return c;
        c.reset();
        lock.lock();
        --open;  // dropped silently: the server closed it or it is too old
        continue;
      }
      if (maxOpen == 0 || open < maxOpen) break;
      if (!deadline && maxWait != config::Duration::zero()) {
        deadline = std::chrono::steady_clock::now() +
                   std::chrono::duration_cast<std::chrono::steady_clock::duration>(maxWait);
      }
      ++waiting;
      bool timedOut = deadline && freed.wait_until(lock, *deadline) == std::cv_status::timeout;
      if (!deadline) freed.wait(lock);
      --waiting;
      if (timedOut && idle.empty() && open >= maxOpen) {
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(maxWait).count();
        return Fail(wrap(fmt::format("no free database connection within {}ms", ms),
                         ErrNoDatabase));
      }
    }
    ++open;
    lock.unlock();
    auto c = Connection::Connect(cfg);
    if (!c) {
      lock.lock();
      --open;
      freed.notify_one();
      return Fail(c.error());
    }
    connected = true;
    return std::move(*c);
  }

  void release(std::unique_ptr<Connection> c, bool broken) {
    std::unique_lock lock(mu);
    // A caller waiting for a free connection takes this one rather than opening a new one.
    std::int64_t keep = maxIdle + waiting;
    if (!broken && !expired(*c) && static_cast<std::int64_t>(idle.size()) < keep) {
      idle.push_back(std::move(c));
    } else {
      --open;
    }
    freed.notify_one();
    lock.unlock();
    c.reset();  // closing talks to the server: outside the lock
  }

  // One statement with at most one retry on a fresh connection, when the first connection
  // turned out broken and the statement cannot have taken effect or is safe to repeat.
  Result<StatementResult> run(std::string_view sql, const std::vector<Param>& params) {
    for (int attempt = 0;; ++attempt) {
      auto conn = acquire();
      if (!conn) {
        Error err = connectError(conn.error());
        LogStatementError(sql, err.text());
        return Fail(err);
      }
      StatementFailure failure;
      auto result = (*conn)->run(sql, params, failure);
      release(std::move(*conn), failure.broken);
      if (result) return result;
      bool repeatable = !failure.executed || isReadOnly(sql) || failure.code == 2006 ||
                        failure.code == kNodeNotReady;
      // A time-out is not retried: the next session would most likely wait as long again.
      if (failure.broken && !failure.timedOut && repeatable && attempt == 0) continue;
      if (IsConflict(failure.code) && attempt == 0) {
        LogStatementError(sql, result.error().text() + " (retried once)");
        continue;
      }
      LogStatementError(sql, result.error().text());
      return Fail(failure.broken ? lostError(result.error()) : result.error());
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
  auto conn = pool->impl_->acquire();
  if (!conn) return Fail(wrap("failed to connect to database", conn.error()));
  pool->impl_->release(std::move(*conn), false);
  return pool;
}

Result<std::vector<Row>> Pool::query(std::string_view sql, const std::vector<Param>& params) {
  QEL_TRY(StatementResult r, impl_->run(sql, params));
  return std::move(r.rows);
}

Result<Row> Pool::queryOne(std::string_view sql, const std::vector<Param>& params) {
  QEL_TRY(std::vector<Row> rows, query(sql, params));
  // A miss is an ordinary answer (an unknown language id, a wrong e-mail), not worth a line.
  if (rows.empty()) return Fail(ErrRecordNotFound);
  return std::move(rows.front());
}

Result<ExecResult> Pool::exec(std::string_view sql, const std::vector<Param>& params) {
  QEL_TRY(StatementResult r, impl_->run(sql, params));
  return r.exec;
}

Pool::Stats Pool::stats() const {
  std::lock_guard lock(impl_->mu);
  Stats s;
  s.open = static_cast<int>(impl_->open);
  s.idle = static_cast<int>(impl_->idle.size());
  s.inUse = s.open - s.idle;
  s.waiting = impl_->waiting;
  return s;
}

bool Pool::everConnected() const { return impl_->connected; }

namespace {

// The statements of one transaction, on its one connection. A statement is never retried on
// its own: a lost connection has rolled the whole transaction back.
class TxImpl final : public Pool::Tx {
 public:
  explicit TxImpl(Connection& conn) : conn_(conn) {}

  Result<std::vector<Row>> query(std::string_view sql, const std::vector<Param>& params) override {
    QEL_TRY(StatementResult r, run(sql, params));
    return std::move(r.rows);
  }
  Result<ExecResult> exec(std::string_view sql, const std::vector<Param>& params) override {
    QEL_TRY(StatementResult r, run(sql, params));
    return r.exec;
  }
  bool broken() const { return broken_; }
  void markBroken(bool b) { broken_ = broken_ || b; }
  // Rolled back by the server, so running the work again from the start is safe: a conflict,
  // or a session lost before COMMIT (not a time-out: the next would most likely wait as long).
  bool rerunnable() const { return conflicted_ || lost_; }
  void noteFailure(unsigned code) { conflicted_ = conflicted_ || IsConflict(code); }

 private:
  Result<StatementResult> run(std::string_view sql, const std::vector<Param>& params) {
    StatementFailure failure;
    auto r = conn_.run(sql, params, failure);
    if (!r) {
      markBroken(failure.broken);
      noteFailure(failure.code);
      lost_ = lost_ || (failure.broken && !failure.timedOut);
      LogStatementError(sql, r.error().text());
      if (failure.broken) return Fail(lostError(r.error()));
    }
    return r;
  }

  Connection& conn_;
  bool broken_ = false;
  bool conflicted_ = false;
  bool lost_ = false;
};

// One run of a transaction; `rerun` tells whether it failed in a way after which the server
// has rolled it back (a deadlock, a Galera certification failure, a session lost before COMMIT).
Result<void> runTransaction(Pool::Impl& impl, const std::function<Result<void>(Pool::Tx&)>& work,
                            bool& rerun) {
  constexpr std::string_view kBegin = "START TRANSACTION";
  std::unique_ptr<Connection> conn;
  for (int attempt = 0; !conn; ++attempt) {
    auto c = impl.acquire();
    if (!c) {
      Error err = connectError(c.error());
      LogStatementError(kBegin, err.text());
      return Fail(err);
    }
    StatementFailure failure;
    auto begun = (*c)->command(kBegin, failure);
    if (begun) {
      conn = std::move(*c);
      break;
    }
    impl.release(std::move(*c), failure.broken);
    // Nothing has run yet, so a broken connection is simply replaced once.
    if (!failure.broken || failure.timedOut || attempt > 0) {
      LogStatementError(kBegin, begun.error().text());
      return Fail(failure.broken ? lostError(begun.error()) : begun.error());
    }
  }

  TxImpl tx(*conn);
  Result<void> outcome;
  try {
    outcome = work(tx);
  } catch (...) {
    impl.release(std::move(conn), true);  // the open transaction dies with the session
    throw;
  }
  StatementFailure failure;
  if (outcome) {
    auto committed = conn->command("COMMIT", failure);
    if (!committed) {
      tx.noteFailure(failure.code);
      LogStatementError("COMMIT", committed.error().text());
      outcome = Fail(failure.broken ? lostError(committed.error()) : committed.error());
      tx.markBroken(true);  // the session's transaction state is unknown: do not reuse it
    }
  } else if (!tx.broken()) {
    auto rolledBack = conn->command("ROLLBACK", failure);
    if (!rolledBack) {
      LogStatementError("ROLLBACK", rolledBack.error().text());
      tx.markBroken(true);
    }
  }
  impl.release(std::move(conn), tx.broken());
  rerun = !outcome && tx.rerunnable();
  return outcome;
}

}  // namespace

// A transaction that lost to a concurrent one, or lost its node, is run once more from the start.
Result<void> Pool::transaction(const std::function<Result<void>(Tx&)>& work) {
  bool rerun = false;
  Result<void> outcome = runTransaction(*impl_, work, rerun);
  if (rerun) outcome = runTransaction(*impl_, work, rerun);
  return outcome;
}

}  // namespace qel::db
