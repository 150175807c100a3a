/*
 * Runs statements on a MySQL session from coroutines. Connecting, preparing, executing and reading
 * go through drive, which starts a client-library call and suspends the coroutine whenever the
 * call has to wait for the socket. Connect turns the host into addresses and tries them through
 * ConnectTo; run times execute, which takes a statement from the session's cache, binds the
 * parameters and lets fetchRows copy the rows out. The cache, the socket's registration and the
 * result buffers belong to the session and are reused, so one statement must end before the next
 * begins. Failures come back as a Result, with the details in StatementFailure.
 */
#include "db/connection.hpp"
#include "db/galera_retry.hpp"

#include <errmsg.h>
#include <fmt/format.h>
#include <mysqld_error.h>
#include <poll.h>

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <ctime>
#include <mutex>
#include <type_traits>

namespace qel::db {
namespace {

// Each cached statement also takes up room on the server. At this number prepared closes one
// before it makes another.
constexpr size_t kMaxCachedStatements = 256;
constexpr size_t kInitialColumnBuffer = 256;
// Buffers up to this size are kept between statements; fetchRows replaces larger ones with new
// ones of the initial size.
constexpr size_t kMaxKeptColumnBuffer = 64 * 1024;
constexpr unsigned kClientInteractionTimeout = 4031;  // wait_timeout notice of newer servers

void initLibraryOnce() {
  // mysql_library_init is not safe to call from several threads at once, and mysql_init would call
  // it by itself. Running it once before the first mysql_init keeps two first connects from
  // racing.
  static std::once_flag once;
  std::call_once(once, [] { mysql_library_init(0, nullptr, nullptr); });
}

// Connector/C counts its time-outs in whole seconds: a part of a second rounds up, so a short
// setting never turns into "no time-out".
unsigned wholeSeconds(config::Duration d) {
  using namespace std::chrono;
  // The cast drops the part of a second and the comparison puts it back as a whole one: 200 ms
  // gives 0, then 1; 1.5 s gives 1, then 2. The result is capped at a day.
  auto s = duration_cast<seconds>(d);
  if (s < d) ++s;
  constexpr auto kMax = seconds(24 * 3600);
  return static_cast<unsigned>(std::min(s, kMax).count());
}

// 0 keeps the client library's own behaviour (no time-out).
void setTimeout(MYSQL* m, mysql_option option, config::Duration d) {
  if (d <= config::Duration::zero()) return;
  unsigned seconds = wholeSeconds(d);
  mysql_options(m, option, &seconds);
}

config::Duration shorterTimeout(const config::DatabaseConfig& cfg) {
  config::Duration r = cfg.ReadTimeout, w = cfg.WriteTimeout;
  // Zero or less means not set, so it must not win as the smaller one: read 0 and write 5 s gives
  // 5 s. With neither set the result is zero, which switches noteTimeOut off.
  if (r <= config::Duration::zero()) return std::max(w, config::Duration::zero());
  if (w <= config::Duration::zero()) return r;
  return std::min(r, w);
}

// The session speaks the process's local offset, so NOW() agrees with the local-time texts.
std::string timeZoneCommand() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  // Seconds east of UTC at the moment of connecting. The sign is split off first, so that -12600
  // gives '-03:30' and the division works on a positive number.
  long offset = tm.tm_gmtoff;
  char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  return fmt::format("SET time_zone = '{}{:02}:{:02}'", sign, offset / 3600, (offset % 3600) / 60);
}

// A session handle that is closed however its connect ends (its coroutine destroyed included).
struct MysqlCloser {
  // unique_ptr skips its deleter for a null pointer, so a failed mysql_init does not get here.
  void operator()(MYSQL* m) const { mysql_close(m); }
};
using MysqlHandle = std::unique_ptr<MYSQL, MysqlCloser>;

// The addresses to connect to. A host name is looked up on the resolver's own thread: the
// client library would look it up in the calling thread, which is an I/O thread.
Task<Result<std::vector<std::string>>> addressesOf(std::string host, int port,
                                                   unsigned& errorCode) {
  boost::system::error_code ec;
  boost::asio::ip::make_address(host, ec);
  // A literal address needs no lookup and is returned as the only entry.
  if (!ec) co_return std::vector<std::string>{host};
  using Resolver = boost::asio::ip::tcp::resolver;
  Resolver resolver(co_await boost::asio::this_coro::executor);
  // as_tuple hands the error back as a value; without it a failed lookup would throw out of the
  // coroutine. numeric_service keeps the port from being looked up as a service name.
  auto [err, found] = co_await resolver.async_resolve(
      host, std::to_string(port), Resolver::numeric_service,
      boost::asio::as_tuple(boost::asio::use_awaitable));
  std::vector<std::string> out;
  if (!err) {
    for (const auto& entry : found) {
      std::string address = entry.endpoint().address().to_string();
      // A resolver can list one address several times. Each is kept once, in the resolver's order,
      // so a dead address is not tried twice in Connect.
      if (std::find(out.begin(), out.end(), address) == out.end()) out.push_back(address);
    }
  }
  if (out.empty()) {
    // A failed lookup gets the code the client library itself uses for an unknown host. Because an
    // empty list ends here, a successful result has at least one address, which Connect relies on.
    errorCode = CR_UNKNOWN_HOST;
    co_return Fail(Error(fmt::format("Unknown server host '{}' ({})", host, err.message())));
  }
  co_return out;
}

// Storage behind one MYSQL_BIND of a parameter; sized once so pointers stay valid.
struct ParamBuffer {
  // A parameter uses the fields its type needs: integers and flags are copied here, and datetimes
  // are written into text. A string parameter uses only length, as its characters stay where they
  // are.
  long long integer = 0;
  signed char flag = 0;
  std::string text;
  unsigned long length = 0;
};

// Nothing is copied: the bind points into the string and at buf.length, so both must stay in place
// until the statement has been executed. The const_cast is there because MYSQL_BIND uses the same
// pointer type for input and output; a parameter is only read.
void bindText(MYSQL_BIND& b, ParamBuffer& buf, const std::string& text) {
  b.buffer_type = MYSQL_TYPE_STRING;
  b.buffer = const_cast<char*>(text.data());
  b.buffer_length = text.size();
  buf.length = text.size();
  b.length = &buf.length;
}

void bindParam(MYSQL_BIND& b, ParamBuffer& buf, const Param& p) {
  std::visit(
      [&](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, std::nullptr_t>) {
          b.buffer_type = MYSQL_TYPE_NULL;
        } else if constexpr (std::is_same_v<V, std::int64_t> ||
                             std::is_same_v<V, std::uint64_t>) {
          // The cast keeps all 64 bits and is_unsigned says how to read them: the largest uint64
          // is held as -1 and still arrives as 18446744073709551615.
          buf.integer = static_cast<long long>(v);
          b.buffer_type = MYSQL_TYPE_LONGLONG;
          b.buffer = &buf.integer;
          b.is_unsigned = std::is_same_v<V, std::uint64_t>;
        } else if constexpr (std::is_same_v<V, bool>) {
          buf.flag = v ? 1 : 0;
          b.buffer_type = MYSQL_TYPE_TINY;
          b.buffer = &buf.flag;
        } else if constexpr (std::is_same_v<V, std::string>) {
          bindText(b, buf, v);
        } else if constexpr (std::is_same_v<V, Time>) {
          // The text is kept in the buffer because the bind needs it after this call returns. It
          // is local time, which matches the session's time zone set at connect.
          buf.text = ToDbDatetime(v);
          bindText(b, buf, buf.text);
        } else if constexpr (std::is_same_v<V, std::optional<std::string>>) {
          if (v) {
            bindText(b, buf, *v);
          } else {
            b.buffer_type = MYSQL_TYPE_NULL;
          }
        } else if constexpr (std::is_same_v<V, std::optional<Time>>) {
          if (v) {
            buf.text = ToDbDatetime(*v);
            bindText(b, buf, buf.text);
          } else {
            b.buffer_type = MYSQL_TYPE_NULL;
          }
        }
      },
      p);
}

}  // namespace

bool IsConnectionError(unsigned code) {
  // These codes mean the session itself is no longer usable, as opposed to a statement the server
  // refused. The answer becomes StatementFailure::broken, and noteTimeOut looks only at failures
  // marked so.
  switch (code) {
    case CR_CONNECTION_ERROR:
    case CR_CONN_HOST_ERROR:
    case CR_SERVER_GONE_ERROR:
    case CR_SERVER_LOST:
    case CR_COMMANDS_OUT_OF_SYNC:
    case CR_MALFORMED_PACKET:
    case CR_SERVER_LOST_EXTENDED:
    case CR_ERR_NET_READ:
    case CR_ERR_NET_WRITE:
    case ER_SERVER_SHUTDOWN:
    case ER_CONNECTION_KILLED:
    case kClientInteractionTimeout:
    case kNodeNotReady:
      return true;
    default:
      return false;
  }
}

template <class Start, class Resume>
Task<void> Connection::drive(MYSQL* mysql, std::unique_ptr<SocketHome>& home, Start start,
                             Resume resume) {
  // The library's start and cont calls return 0 when finished, or else a mask of the events they
  // wait for. That mask goes to the socket wait, and the events that came go back to resume. Both
  // callables capture the caller's locals by reference, which works because the caller stays
  // suspended until this task ends.
  int status = start();
  while (status != 0) {
    auto timeout = std::chrono::milliseconds(mysql_get_timeout_value_ms(mysql));
    int fd = static_cast<int>(mysql_get_socket(mysql));
    // The library can open another socket while it connects, so the registration is compared with
    // the current descriptor in each round and renewed when it differs.
    if (!home || home->fd() != fd) home = std::make_unique<SocketHome>(fd);
    int ready = co_await home->wait(status, timeout);
    status = resume(ready);
  }
}

Task<Result<std::unique_ptr<Connection>>> Connection::Connect(const config::DatabaseConfig& cfg,
                                                              unsigned& errorCode) {
  errorCode = 0;
  // Port 0 would silently mean the client library's default port.
  if (cfg.Port <= 0 || cfg.Port > 65535) {
    co_return Fail(Error(fmt::format("invalid port {}", cfg.Port)));
  }
  initLibraryOnce();
  // The host is copied into the coroutine, but cfg stays a reference that is read after
  // suspensions: the caller must keep it and errorCode alive until the task ends.
  std::string host = cfg.Host.empty() ? "localhost" : cfg.Host;
  auto addresses = co_await addressesOf(std::move(host), cfg.Port, errorCode);
  if (!addresses) co_return Fail(addresses.error());
  // Like the client library with a name: the next address when nothing listens on one.
  for (size_t i = 0;; ++i) {
    auto c = co_await ConnectTo(cfg, (*addresses)[i], errorCode);
    // Only a host that could not be reached leads to the next address. Any other failure, such as
    // a refused password, is returned at once, and so is the result for the last address. With
    // three addresses of which the first does not answer, the second decides unless it is
    // unreachable too.
    if (c || errorCode != CR_CONN_HOST_ERROR || i + 1 == addresses->size()) co_return c;
  }
}

Task<Result<std::unique_ptr<Connection>>> Connection::ConnectTo(const config::DatabaseConfig& cfg,
                                                                std::string address,
                                                                unsigned& errorCode) {
  errorCode = 0;
  // The handle owns the session until the release at the end, so each early return closes it, as
  // does destroying the coroutine during a wait.
  MysqlHandle handle(mysql_init(nullptr));
  MYSQL* m = handle.get();
  if (m == nullptr) co_return Fail(Error("out of memory"));
  unsigned protocol = MYSQL_PROTOCOL_TCP;
  std::string init = timeZoneCommand();
  // Must be set before the connect: the start and cont calls work only on a session in
  // non-blocking mode.
  mysql_options(m, MYSQL_OPT_NONBLOCK, nullptr);
  mysql_options(m, MYSQL_OPT_PROTOCOL, &protocol);
  setTimeout(m, MYSQL_OPT_CONNECT_TIMEOUT, cfg.ConnectTimeout);
  setTimeout(m, MYSQL_OPT_READ_TIMEOUT, cfg.ReadTimeout);
  setTimeout(m, MYSQL_OPT_WRITE_TIMEOUT, cfg.WriteTimeout);
  mysql_options(m, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  mysql_options(m, MYSQL_INIT_COMMAND, init.c_str());
  MYSQL* connected = nullptr;
  // Declared after the handle and so destroyed before it: the registration is gone by the time
  // mysql_close closes the socket.
  std::unique_ptr<SocketHome> home;
  co_await drive(
      m, home,
      [&] {
        return mysql_real_connect_start(&connected, m, address.c_str(), cfg.User.c_str(),
                                        cfg.Password.c_str(), cfg.Name.c_str(),
                                        static_cast<unsigned>(cfg.Port), nullptr, 0);
      },
      [&](int ready) { return mysql_real_connect_cont(&connected, m, ready); });
  if (connected == nullptr) {
    // The code and the message live in the session, so both are read before the handle closes it.
    errorCode = mysql_errno(m);
    co_return Fail(Error(mysql_error(m)));
  }
  // A connect that needed no wait has not registered its socket yet.
  int fd = static_cast<int>(mysql_get_socket(m));
  if (!home || home->fd() != fd) home = std::make_unique<SocketHome>(fd);
  co_return std::unique_ptr<Connection>(
      new Connection(handle.release(), std::move(home), shorterTimeout(cfg)));
}

Connection::Connection(MYSQL* mysql, std::unique_ptr<SocketHome> home,
                       config::Duration ioTimeout)
    : mysql_(mysql),
      home_(std::move(home)),
      createdAt_(std::chrono::steady_clock::now()),
      ioTimeout_(ioTimeout) {}

void Connection::noteTimeOut(SteadyTime started, StatementFailure& failure) const {
  // The client library reports a time-out as a lost connection, so the elapsed time has to tell
  // them apart. With a limit of 5 s, a session that broke after 5.1 s counts as timed out and one
  // that broke after 0.2 s does not.
  if (!failure.broken || ioTimeout_ == config::Duration::zero()) return;
  failure.timedOut = std::chrono::steady_clock::now() - started >= ioTimeout_;
}

// Closing the session first frees its statements on the server at once; closing them after
// that only frees their memory, so nothing waits for the server (the session may be in the middle
// of an exchange when its caller's coroutine was destroyed).
Connection::~Connection() {
  // The registration goes while the descriptor is still open. After mysql_close the same number
  // may already belong to another socket.
  home_.reset();
  mysql_close(mysql_);
  for (auto& [sql, cached] : statements_) mysql_stmt_close(cached.stmt);
}

// The statement must not be in the cache when this is called, or the destructor would close it a
// second time. The outcome in failed is not passed on.
Task<void> Connection::closeStatement(MYSQL_STMT* stmt) {
  my_bool failed = 0;
  co_await drive(
      mysql_, home_, [&] { return mysql_stmt_close_start(&failed, stmt); },
      [&](int ready) { return mysql_stmt_close_cont(&failed, stmt, ready); });
}

Task<void> Connection::evictLeastRecentlyUsed() {
  // A plain scan over at most 256 entries. With last uses 4, 9 and 7, the entry with 4 goes. The
  // map must not be empty, which the size test in prepared ensures.
  auto oldest = std::min_element(statements_.begin(), statements_.end(),
                                 [](const auto& a, const auto& b) {
                                   return a.second.lastUse < b.second.lastUse;
                                 });
  MYSQL_STMT* stmt = oldest->second.stmt;
  // Erased before the wait: if the coroutine is destroyed during the close, the destructor finds
  // no entry for a half-closed statement.
  statements_.erase(oldest);
  co_await closeStatement(stmt);
}

bool Connection::alive() const {
  pollfd p{};
  p.fd = static_cast<int>(mysql_get_socket(mysql_));
  p.events = POLLIN;
  // poll ignores a negative descriptor and would return 0, which the next line would read as
  // alive.
  if (p.fd < 0) return false;
  // An idle session has nothing to read: readable means closed or an unasked error packet.
  return ::poll(&p, 1, 0) == 0;
}

Error Connection::statementError(MYSQL_STMT* stmt, StatementFailure& failure) {
  // Reads the code and texts out of the statement, so it has to run before the statement is
  // closed.
  failure.code = mysql_stmt_errno(stmt);
  failure.broken = IsConnectionError(failure.code);
  return Error(fmt::format("Error {} ({}): {}", failure.code, mysql_stmt_sqlstate(stmt),
                           mysql_stmt_error(stmt)));
}

Task<Result<MYSQL_STMT*>> Connection::prepared(std::string_view sql, StatementFailure& failure) {
  if (auto it = statements_.find(sql); it != statements_.end()) {
    // A counter and not a clock: each use gets a number of its own, so the order of uses has no
    // ties.
    it->second.lastUse = ++uses_;
    co_return it->second.stmt;
  }
  // Makes room before the new statement is added, so the cache stays within its limit.
  if (statements_.size() >= kMaxCachedStatements) co_await evictLeastRecentlyUsed();
  MYSQL_STMT* stmt = mysql_stmt_init(mysql_);
  if (stmt == nullptr) {
    failure.code = mysql_errno(mysql_);
    // There is no statement to ask here, so the error comes from the session, which is given up
    // whatever the code says.
    failure.broken = true;
    co_return Fail(Error(fmt::format("Error {}: {}", failure.code, mysql_error(mysql_))));
  }
  int rc = 0;
  co_await drive(
      mysql_, home_,
      [&] { return mysql_stmt_prepare_start(&rc, stmt, sql.data(), sql.size()); },
      [&](int ready) { return mysql_stmt_prepare_cont(&rc, stmt, ready); });
  if (rc != 0) {
    // The error is taken first because closing frees the statement that holds it. A statement that
    // failed to prepare is not cached, so the next call with the same text prepares it again.
    Error err = statementError(stmt, failure);
    co_await closeStatement(stmt);
    co_return Fail(err);
  }
  statements_.emplace(std::string(sql), CachedStatement{stmt, ++uses_});
  co_return stmt;
}

Task<Result<StatementResult>> Connection::run(std::string_view sql,
                                              const std::vector<Param>& params,
                                              StatementFailure& failure) {
  // The clock starts before the prepare, so a time-out while preparing is recognised as well as
  // one while executing.
  SteadyTime started = std::chrono::steady_clock::now();
  auto result = co_await execute(sql, params, failure);
  if (!result) noteTimeOut(started, failure);
  co_return result;
}

Task<Result<StatementResult>> Connection::execute(std::string_view sql,
                                                  const std::vector<Param>& params,
                                                  StatementFailure& failure) {
  auto prepare = co_await prepared(sql, failure);
  if (!prepare) co_return Fail(prepare.error());
  MYSQL_STMT* stmt = *prepare;
  unsigned long expected = mysql_stmt_param_count(stmt);
  // The library reads as many binds as the statement has markers, so a shorter list would be read
  // past its end. Nothing has been executed at this point, and the prepared statement stays in the
  // cache.
  if (expected != params.size()) {
    co_return Fail(Error(fmt::format("statement expects {} parameters, got {}", expected,
                                     params.size())));
  }
  // Both vectors get their final size at once, since the binds point into the buffers and a
  // reallocation would leave them dangling. Elements start zeroed, so bindParam sets only what its
  // type needs. String parameters are bound in place, so params must stay unchanged until the
  // execute ends.
  std::vector<ParamBuffer> buffers(params.size());
  std::vector<MYSQL_BIND> binds(params.size());
  for (size_t i = 0; i < params.size(); ++i) bindParam(binds[i], buffers[i], params[i]);
  if (!params.empty() && mysql_stmt_bind_param(stmt, binds.data()) != 0) {
    co_return Fail(statementError(stmt, failure));
  }
  // Set before the request goes out: from here on a failure no longer proves that the server did
  // nothing. While it is false, the statement was not sent for execution.
  failure.executed = true;
  int rc = 0;
  co_await drive(
      mysql_, home_, [&] { return mysql_stmt_execute_start(&rc, stmt); },
      [&](int ready) { return mysql_stmt_execute_cont(&rc, stmt, ready); });
  if (rc != 0) co_return Fail(statementError(stmt, failure));

  StatementResult out;
  // The column count tells a result set apart without copying its metadata.
  const unsigned columns = mysql_stmt_field_count(stmt);
  // No columns means a statement without a result set, such as an INSERT: only the counters are
  // read and there is nothing to free.
  if (columns == 0) {
    out.exec.affectedRows = mysql_stmt_affected_rows(stmt);
    out.exec.insertId = mysql_stmt_insert_id(stmt);
    co_return out;
  }
  auto rows = co_await fetchRows(stmt, columns, failure);
  // The result is freed even when reading the rows failed, because the statement stays cached and
  // will be executed again. The error was already copied into rows, so it is checked only
  // afterwards.
  my_bool freed = 0;
  co_await drive(
      mysql_, home_, [&] { return mysql_stmt_free_result_start(&freed, stmt); },
      [&](int ready) { return mysql_stmt_free_result_cont(&freed, stmt, ready); });
  if (!rows) co_return Fail(rows.error());
  out.rows = std::move(*rows);
  co_return out;
}

namespace {

// What the client library writes after the seconds of a datetime column, plus one; 0 for a
// column of any other type: as many digits as the column has decimals, or, for an expression
// whose precision the server leaves open (decimals 39), six when the value has a fraction.
constexpr unsigned char kOpenPrecision = 7;

unsigned char datetimeDigitsOf(const MYSQL_FIELD& field) {
  if (field.type != MYSQL_TYPE_DATETIME && field.type != MYSQL_TYPE_TIMESTAMP) return 0;
  // The added one keeps 0 free for other types: datetime gives 1, datetime(3) gives 4, and
  // decimals 39 is cut to 7 and gives 8.
  unsigned decimals = std::min<unsigned>(field.decimals, kOpenPrecision);
  return static_cast<unsigned char>(decimals + 1);
}

std::uint8_t shownDigits(unsigned char datetimeDigits, unsigned long micros) {
  // Undoes the added one: 4 gives 3 digits, while 8 gives 7, the open precision, and then the
  // value decides between 6 and 0. The argument must not be 0, as the subtraction would wrap;
  // currentRow asks only for datetime columns.
  unsigned decimals = datetimeDigits - 1u;
  if (decimals == kOpenPrecision) return micros != 0 ? 6 : 0;
  return static_cast<std::uint8_t>(decimals);
}

}  // namespace

bool Connection::bindResult(MYSQL_STMT* stmt, unsigned n) {
  // Relies on fetchRows having sized the arrays for n columns. The binds hold raw pointers into
  // them, so this has to run again whenever a buffer moves.
  auto& buffers = result_.data;
  auto& binds = result_.binds;
  for (unsigned i = 0; i < n; ++i) {
    // Cleared because the binds are reused from statement to statement and would otherwise carry
    // settings of an earlier one.
    binds[i] = MYSQL_BIND{};
    if (result_.datetimeDigits[i] != 0) {
      binds[i].buffer_type = MYSQL_TYPE_DATETIME;
      binds[i].buffer = &result_.times[i];
      binds[i].buffer_length = sizeof(MYSQL_TIME);
    } else {
      binds[i].buffer_type = MYSQL_TYPE_STRING;  // every other column arrives as text
      binds[i].buffer = buffers[i].data();
      binds[i].buffer_length = buffers[i].size();
    }
    // The library stores the full length of the value here even when the buffer was too small for
    // it; growTruncated takes the needed size from it.
    binds[i].length = &result_.lengths[i];
    binds[i].is_null = &result_.nulls[i];
  }
  return mysql_stmt_bind_result(stmt, binds.data()) == 0;
}

// A value longer than its column buffer: the buffer grows and the column is read again.
Result<void> Connection::growTruncated(MYSQL_STMT* stmt, unsigned n, StatementFailure& failure) {
  auto& buffers = result_.data;
  auto& binds = result_.binds;
  bool grown = false;
  for (unsigned i = 0; i < n; ++i) {
    if (result_.nulls[i] || result_.datetimeDigits[i] != 0 ||
        result_.lengths[i] <= buffers[i].size()) {
      continue;
    }
    // A value of 1000 bytes in a buffer of 256 reports length 1000: the buffer grows to that size
    // and the column is read again from offset 0.
    buffers[i].resize(result_.lengths[i]);
    binds[i].buffer = buffers[i].data();
    binds[i].buffer_length = buffers[i].size();
    if (mysql_stmt_fetch_column(stmt, &binds[i], i, 0) != 0) {
      return Fail(statementError(stmt, failure));
    }
    grown = true;
  }
  // The statement keeps its own copy of the binds, which still point to the memory from before the
  // resize. Without binding again, the next row would be written there.
  if (grown && !bindResult(stmt, n)) return Fail(statementError(stmt, failure));
  return {};
}

Task<Result<std::vector<Row>>> Connection::fetchRows(MYSQL_STMT* stmt, unsigned n,
                                                     StatementFailure& failure) {
  auto& buffers = result_.data;
  // A column grown for one large value does not keep its memory for the life of the session.
  for (auto& b : buffers) {
    // The swap really gives the memory back; resizing the vector down would keep its capacity.
    if (b.size() > kMaxKeptColumnBuffer) std::vector<char>(kInitialColumnBuffer).swap(b);
  }
  // The buffers only grow in number, so a statement with few columns leaves the others ready for a
  // later one.
  if (buffers.size() < n) buffers.resize(n, std::vector<char>(kInitialColumnBuffer));
  result_.lengths.assign(n, 0);
  result_.nulls.assign(n, 0);
  result_.binds.resize(n);
  result_.times.resize(n);
  result_.datetimeDigits.assign(n, 0);
  // The columns' types as the last execute described them (the client library keeps them in
  // the statement; asking for a copy of the metadata would allocate on every statement).
  for (unsigned i = 0; i < n && stmt->fields != nullptr; ++i) {
    result_.datetimeDigits[i] = datetimeDigitsOf(stmt->fields[i]);
  }
  // With the types known, each column is bound as a datetime or as text. This comes after all
  // resizing, since the binds point into these vectors.
  if (!bindResult(stmt, n)) co_return Fail(statementError(stmt, failure));
  int stored = 0;
  co_await drive(
      mysql_, home_, [&] { return mysql_stmt_store_result_start(&stored, stmt); },
      [&](int ready) { return mysql_stmt_store_result_cont(&stored, stmt, ready); });
  if (stored != 0) co_return Fail(statementError(stmt, failure));

  // The whole result is in memory now: fetching rows does no I/O.
  std::vector<Row> rows;
  rows.reserve(static_cast<size_t>(mysql_stmt_num_rows(stmt)));
  for (;;) {
    int rc = mysql_stmt_fetch(stmt);
    if (rc == MYSQL_NO_DATA) break;
    if (rc == 1) co_return Fail(statementError(stmt, failure));
    // The row was fetched but at least one column was cut. It has to be completed before
    // currentRow copies it, which would otherwise take only the part that fitted.
    if (rc == MYSQL_DATA_TRUNCATED) {
      auto grown = growTruncated(stmt, n, failure);
      if (!grown) co_return Fail(grown.error());
    }
    rows.push_back(currentRow(n));
  }
  co_return rows;
}

// The fetched row's columns, copied out of the bound buffers: the texts into one string.
Row Connection::currentRow(unsigned n) const {
  const auto& buffers = result_.data;
  size_t textSize = 0;
  for (unsigned i = 0; i < n; ++i) {
    // Must choose the same columns as the loop below, so that the text is reserved once at its
    // full size.
    if (!result_.nulls[i] && result_.datetimeDigits[i] == 0) {
      textSize += std::min<size_t>(result_.lengths[i], buffers[i].size());
    }
  }
  std::string text;
  text.reserve(textSize);
  std::vector<Row::Cell> cells(n);
  for (unsigned i = 0; i < n; ++i) {
    Row::Cell& cell = cells[i];
    // The cell keeps its default state, which is how a NULL column is told from an empty text.
    if (result_.nulls[i]) continue;
    if (result_.datetimeDigits[i] != 0) {
      const MYSQL_TIME& t = result_.times[i];
      cell.kind = Row::Cell::Kind::kDatetime;
      cell.datetime = DbDatetime{static_cast<std::uint16_t>(t.year),
                                 static_cast<std::uint8_t>(t.month),
                                 static_cast<std::uint8_t>(t.day),
                                 static_cast<std::uint8_t>(t.hour),
                                 static_cast<std::uint8_t>(t.minute),
                                 static_cast<std::uint8_t>(t.second),
                                 shownDigits(result_.datetimeDigits[i], t.second_part),
                                 static_cast<std::uint32_t>(t.second_part)};
      continue;
    }
    size_t len = std::min<size_t>(result_.lengths[i], buffers[i].size());
    cell.kind = Row::Cell::Kind::kText;
    // Cells hold offsets and not pointers, so they stay right when the string is moved into the
    // Row: "ab" and "cde" become "abcde" with the cells (0, 2) and (2, 3). The offset has to be
    // taken before the append.
    cell.offset = static_cast<std::uint32_t>(text.size());
    cell.size = static_cast<std::uint32_t>(len);
    text.append(buffers[i].data(), len);
  }
  return Row(std::move(text), std::move(cells));
}

Task<Result<void>> Connection::command(std::string_view sql, StatementFailure& failure) {
  // Sends the text as it is, without parameters or the statement cache. No result set is read, so
  // the command must not return one: the session would refuse the next command as out of sync. As
  // in execute, the mark is set before anything is sent.
  failure.executed = true;
  SteadyTime started = std::chrono::steady_clock::now();
  int rc = 0;
  co_await drive(
      mysql_, home_, [&] { return mysql_real_query_start(&rc, mysql_, sql.data(), sql.size()); },
      [&](int ready) { return mysql_real_query_cont(&rc, mysql_, ready); });
  if (rc != 0) {
    // The error is read from the session because no statement is involved. broken has to be set
    // before noteTimeOut, which does nothing without it.
    failure.code = mysql_errno(mysql_);
    failure.broken = IsConnectionError(failure.code);
    noteTimeOut(started, failure);
    co_return Fail(Error(fmt::format("Error {} ({}): {}", failure.code, mysql_sqlstate(mysql_),
                                     mysql_error(mysql_))));
  }
  co_return Result<void>{};
}

}  // namespace qel::db
