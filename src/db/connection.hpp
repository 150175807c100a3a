// One MariaDB session over TCP with its cache of prepared statements (used only by the pool).
// The session runs in Connector/C's non-blocking mode: every round trip is awaited on the
// socket from the calling coroutine's executor, so waiting for the server holds no thread.
#pragma once

#include <mysql.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "config/config.hpp"
#include "core/result.hpp"
#include "core/task.hpp"
#include "db/pool.hpp"
#include "db/socket_home.hpp"

namespace qel::db {

// What the pool needs to know about a failed statement to decide on a retry.
struct StatementFailure {
  unsigned code = 0;
  bool broken = false;    // the connection cannot be used any more
  bool executed = false;  // the statement reached the execute step (it may have taken effect)
  bool timedOut = false;  // the server did not answer within the read or write time-out
};

struct StatementResult {
  std::vector<Row> rows;
  ExecResult exec;
};

class Connection {
 public:
  using SteadyTime = std::chrono::steady_clock::time_point;

  // The error text is the client library's message (never the password or the DSN).
  // `errorCode` is the client library's code of a failure (0 when there is none).
  static Task<Result<std::unique_ptr<Connection>>> Connect(const config::DatabaseConfig& cfg,
                                                           unsigned& errorCode);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  Task<Result<StatementResult>> run(std::string_view sql, const std::vector<Param>& params,
                                    StatementFailure& failure);
  // A fixed statement without parameters (START TRANSACTION, COMMIT, ROLLBACK).
  Task<Result<void>> command(std::string_view sql, StatementFailure& failure);
  // False when the server closed the session or sent something unasked (a kill notice).
  bool alive() const;
  SteadyTime createdAt() const { return createdAt_; }
  // The event loop the session's socket is registered with (null: none); see SocketHome.
  const void* loop() const { return home_->loop(); }

 private:
  Connection(MYSQL* mysql, std::unique_ptr<SocketHome> home, config::Duration ioTimeout);
  // One attempt at one address (a numeric one: no name lookup in the calling thread).
  static Task<Result<std::unique_ptr<Connection>>> ConnectTo(const config::DatabaseConfig& cfg,
                                                             std::string address,
                                                             unsigned& errorCode);
  // Runs one non-blocking call of the client library to its end: `start` and `resume` return
  // the MYSQL_WAIT_* bits to wait for (0 when done); `resume` is given the bits that came.
  // `home` is the socket's registration, made at the first wait of a connect.
  template <class Start, class Resume>
  static Task<void> drive(MYSQL* mysql, std::unique_ptr<SocketHome>& home, Start start,
                          Resume resume);
  // Marks a broken session whose statement ran as long as the time-out: the server is hanging.
  void noteTimeOut(SteadyTime started, StatementFailure& failure) const;
  Task<Result<StatementResult>> execute(std::string_view sql, const std::vector<Param>& params,
                                        StatementFailure& failure);
  Task<Result<MYSQL_STMT*>> prepared(std::string_view sql, StatementFailure& failure);
  // A full cache makes room by closing the statement unused for longest (not all of them: the
  // statements in use would all be prepared again).
  Task<void> evictLeastRecentlyUsed();
  Task<void> closeStatement(MYSQL_STMT* stmt);
  Error statementError(MYSQL_STMT* stmt, StatementFailure& failure);
  Task<Result<std::vector<Row>>> fetchRows(MYSQL_STMT* stmt, unsigned columns,
                                          StatementFailure& failure);
  bool bindResult(MYSQL_STMT* stmt, unsigned columns);
  Row currentRow(unsigned columns) const;
  Result<void> growTruncated(MYSQL_STMT* stmt, unsigned columns, StatementFailure& failure);

  // Looked up by the caller's string_view, so a cache hit allocates nothing.
  struct SqlHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };

  // Storage behind the result columns, kept between statements so a query allocates only
  // its rows.
  struct ResultBuffers {
    std::vector<std::vector<char>> data;
    std::vector<unsigned long> lengths;
    std::vector<my_bool> nulls;
    std::vector<MYSQL_BIND> binds;
    // DATETIME and TIMESTAMP columns arrive as fields, not as text the library formats and we
    // parse again: digits > 0 marks such a column (the fractional digits it shows, plus one).
    std::vector<MYSQL_TIME> times;
    std::vector<unsigned char> datetimeDigits;
  };

  MYSQL* mysql_;
  std::unique_ptr<SocketHome> home_;  // released before the session closes its socket
  SteadyTime createdAt_;
  config::Duration ioTimeout_;  // the shorter of the read and write time-outs; 0: none
  struct CachedStatement {
    MYSQL_STMT* stmt;
    std::uint64_t lastUse;
  };
  std::unordered_map<std::string, CachedStatement, SqlHash, std::equal_to<>> statements_;
  std::uint64_t uses_ = 0;
  ResultBuffers result_;
};

// Error codes after which a session is unusable (server gone, connection lost or killed).
bool IsConnectionError(unsigned code);

}  // namespace qel::db
