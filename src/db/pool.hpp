// The database pool over MariaDB Connector/C: Go-style limits (max open, max idle, max
// lifetime), prepared statements cached per connection, one retry on a broken connection.
// The *Async calls are awaited on the caller's executor (the I/O thread of a request): waiting
// for a free connection or for the server holds no thread. The other forms wait in the calling
// thread, for code off the I/O threads (start-up, the command line, background work, tests).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "config/config.hpp"
#include "core/result.hpp"
#include "core/task.hpp"
#include "core/time.hpp"

namespace qel::db {

// Returned by the single-row lookups when nothing matched (an internal error: answers 500).
inline const ErrorValue ErrRecordNotFound{"record not found"};
// Returned by every operation while the database cannot be reached.
inline const ErrorValue ErrNoDatabase{"database is not available"};

// One statement parameter. Time is written as a local datetime(3).
using Param = std::variant<std::nullptr_t, std::int64_t, std::uint64_t, bool, std::string, Time,
                           std::optional<std::string>, std::optional<Time>>;

// Statement parameters for a call inside a co_await expression, where g++ 12 cannot compile
// a braced list: `co_await db.queryAsync(sql, db::Params(id, name))`.
template <class... Args>
std::vector<Param> Params(Args&&... args) {
  std::vector<Param> out;
  out.reserve(sizeof...(Args));
  (out.emplace_back(std::forward<Args>(args)), ...);
  return out;
}

// A DATETIME or TIMESTAMP value as the server sends it in the binary protocol, with the number
// of fractional digits its column shows (0..6): read as a time point without a trip through text.
struct DbDatetime {
  std::uint16_t year = 0;
  std::uint8_t month = 0, day = 0, hour = 0, minute = 0, second = 0;
  std::uint8_t digits = 0;
  std::uint32_t micros = 0;
};

// One result row, read through typed accessors. A column arrives as text or NULL, or, for a
// DATETIME or TIMESTAMP column, as a DbDatetime that every accessor reads as the text the
// client library would have written for it (DatetimeText). The texts of a row share one buffer.
class Row {
 public:
  struct Cell {
    enum class Kind : std::uint8_t { kNull, kText, kDatetime };
    Kind kind = Kind::kNull;
    std::uint32_t offset = 0, size = 0;  // kText: the bytes in the row's buffer
    DbDatetime datetime;                 // kDatetime
  };
  Row(std::string text, std::vector<Cell> cells)
      : text_(std::move(text)), cells_(std::move(cells)) {}
  // A row of texts and NULLs.
  explicit Row(const std::vector<std::optional<std::string>>& cols);
  size_t size() const { return cells_.size(); }
  bool isNull(size_t i) const { return cells_.at(i).kind == Cell::Kind::kNull; }
  // NULL reads as "", 0, false; malformed numbers read as 0.
  std::string str(size_t i) const;
  std::optional<std::string> optStr(size_t i) const;
  std::uint64_t u64(size_t i) const;
  std::int64_t i64(size_t i) const;
  bool boolean(size_t i) const;
  Time time(size_t i) const;  // NULL or malformed → the epoch
  std::optional<Time> optTime(size_t i) const;

 private:
  template <class T>
  T number(size_t i) const;

  std::string text_;
  std::vector<Cell> cells_;
};

// The client library's text of a datetime ("2026-12-22 10:00:00.123" for DATETIME(3)).
std::string DatetimeText(const DbDatetime& d);

struct ExecResult {
  std::uint64_t affectedRows = 0;
  std::uint64_t insertId = 0;
};

class Connection;  // one MariaDB session with its statement cache (pool.cpp)

class Pool {
 public:
  // Connects at once; "failed to connect to database: <cause>" on failure.
  static Result<std::unique_ptr<Pool>> Open(const config::DatabaseConfig& cfg);
  // A pool that is not connected yet; every call tries to connect (used when start-up failed).
  static std::unique_ptr<Pool> Lazy(const config::DatabaseConfig& cfg);
  ~Pool();

  Task<Result<std::vector<Row>>> queryAsync(std::string_view sql,
                                            const std::vector<Param>& params = {});
  // The first row, or ErrRecordNotFound.
  Task<Result<Row>> queryOneAsync(std::string_view sql, const std::vector<Param>& params = {});
  Task<Result<ExecResult>> execAsync(std::string_view sql, const std::vector<Param>& params = {});

  // Runs `work` on one connection inside a transaction; commits when it succeeds. A
  // transaction that fails on a deadlock, a Galera certification failure or a session lost
  // before COMMIT (all rolled back by the server) is run again from the start (at most four
  // runs in all), so `work` must assign its results rather than add to them.
  class AsyncTx;
  using AsyncWork = std::function<Task<Result<void>>(AsyncTx&)>;
  Task<Result<void>> transactionAsync(AsyncWork work);

  // The same, waited for in the calling thread (never on an I/O thread).
  Result<std::vector<Row>> query(std::string_view sql, const std::vector<Param>& params = {});
  Result<Row> queryOne(std::string_view sql, const std::vector<Param>& params = {});
  Result<ExecResult> exec(std::string_view sql, const std::vector<Param>& params = {});
  class Tx;
  Result<void> transaction(const std::function<Result<void>(Tx&)>& work);

  struct Stats {
    int open = 0;
    int idle = 0;
    int inUse = 0;
    int waiting = 0;
  };
  Stats stats() const;
  // True once any connection has succeeded (false for a lazy pool that never reached the server).
  bool everConnected() const;

  struct Impl;

 private:
  explicit Pool(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Statements inside Pool::transactionAsync, all on the same connection.
class Pool::AsyncTx {
 public:
  virtual ~AsyncTx() = default;
  virtual Task<Result<std::vector<Row>>> query(std::string_view sql,
                                               const std::vector<Param>& params = {}) = 0;
  virtual Task<Result<ExecResult>> exec(std::string_view sql,
                                        const std::vector<Param>& params = {}) = 0;
};

// Statements inside Pool::transaction, waited for in the calling thread.
class Pool::Tx {
 public:
  explicit Tx(AsyncTx& tx) : tx_(tx) {}
  Result<std::vector<Row>> query(std::string_view sql, const std::vector<Param>& params = {});
  Result<ExecResult> exec(std::string_view sql, const std::vector<Param>& params = {});

 private:
  AsyncTx& tx_;
};

}  // namespace qel::db
