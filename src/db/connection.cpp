#include "db/connection.hpp"
#include "db/galera_retry.hpp"

#include <errmsg.h>
#include <fmt/format.h>
#include <mysqld_error.h>
#include <poll.h>

#include <algorithm>
#include <ctime>
#include <mutex>
#include <type_traits>

namespace qel::db {
namespace {

constexpr size_t kMaxCachedStatements = 256;
constexpr size_t kInitialColumnBuffer = 256;
constexpr size_t kMaxKeptColumnBuffer = 64 * 1024;
constexpr unsigned kClientInteractionTimeout = 4031;  // wait_timeout notice of newer servers

void initLibraryOnce() {
  static std::once_flag once;
  std::call_once(once, [] { mysql_library_init(0, nullptr, nullptr); });
}

// Connector/C counts its time-outs in whole seconds: a part of a second rounds up, so a short
// setting never turns into "no time-out".
unsigned wholeSeconds(config::Duration d) {
  using namespace std::chrono;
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
  if (r <= config::Duration::zero()) return std::max(w, config::Duration::zero());
  if (w <= config::Duration::zero()) return r;
  return std::min(r, w);
}

// The session speaks the process's local offset, so NOW() agrees with the local-time texts.
std::string timeZoneCommand() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  long offset = tm.tm_gmtoff;
  char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  return fmt::format("SET time_zone = '{}{:02}:{:02}'", sign, offset / 3600, (offset % 3600) / 60);
}

// Storage behind one MYSQL_BIND of a parameter; sized once so pointers stay valid.
struct ParamBuffer {
  long long integer = 0;
  signed char flag = 0;
  std::string text;
  unsigned long length = 0;
};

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

Result<std::unique_ptr<Connection>> Connection::Connect(const config::DatabaseConfig& cfg) {
  // Port 0 would silently mean the client library's default port.
  if (cfg.Port <= 0 || cfg.Port > 65535) {
    return Fail(Error(fmt::format("invalid port {}", cfg.Port)));
  }
  initLibraryOnce();
  MYSQL* m = mysql_init(nullptr);
  if (m == nullptr) return Fail(Error("out of memory"));
  unsigned protocol = MYSQL_PROTOCOL_TCP;
  std::string init = timeZoneCommand();
  mysql_options(m, MYSQL_OPT_PROTOCOL, &protocol);
  setTimeout(m, MYSQL_OPT_CONNECT_TIMEOUT, cfg.ConnectTimeout);
  setTimeout(m, MYSQL_OPT_READ_TIMEOUT, cfg.ReadTimeout);
  setTimeout(m, MYSQL_OPT_WRITE_TIMEOUT, cfg.WriteTimeout);
  mysql_options(m, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  mysql_options(m, MYSQL_INIT_COMMAND, init.c_str());
  const char* host = cfg.Host.empty() ? "localhost" : cfg.Host.c_str();
  if (mysql_real_connect(m, host, cfg.User.c_str(), cfg.Password.c_str(), cfg.Name.c_str(),
                         static_cast<unsigned>(cfg.Port), nullptr, 0) == nullptr) {
    Error err(mysql_error(m));
    mysql_close(m);
    return Fail(err);
  }
  return std::unique_ptr<Connection>(new Connection(m, shorterTimeout(cfg)));
}

Connection::Connection(MYSQL* mysql, config::Duration ioTimeout)
    : mysql_(mysql), createdAt_(std::chrono::steady_clock::now()), ioTimeout_(ioTimeout) {}

void Connection::noteTimeOut(SteadyTime started, StatementFailure& failure) const {
  if (!failure.broken || ioTimeout_ == config::Duration::zero()) return;
  failure.timedOut = std::chrono::steady_clock::now() - started >= ioTimeout_;
}

Connection::~Connection() {
  clearStatements();
  mysql_close(mysql_);
}

void Connection::clearStatements() {
  for (auto& [sql, stmt] : statements_) mysql_stmt_close(stmt);
  statements_.clear();
}

bool Connection::alive() const {
  pollfd p{};
  p.fd = static_cast<int>(mysql_get_socket(mysql_));
  p.events = POLLIN;
  if (p.fd < 0) return false;
  // An idle session has nothing to read: readable means closed or an unasked error packet.
  return ::poll(&p, 1, 0) == 0;
}

Error Connection::statementError(MYSQL_STMT* stmt, StatementFailure& failure) {
  failure.code = mysql_stmt_errno(stmt);
  failure.broken = IsConnectionError(failure.code);
  return Error(fmt::format("Error {} ({}): {}", failure.code, mysql_stmt_sqlstate(stmt),
                           mysql_stmt_error(stmt)));
}

Result<MYSQL_STMT*> Connection::prepared(std::string_view sql, StatementFailure& failure) {
  if (auto it = statements_.find(sql); it != statements_.end()) return it->second;
  if (statements_.size() >= kMaxCachedStatements) clearStatements();
  MYSQL_STMT* stmt = mysql_stmt_init(mysql_);
  if (stmt == nullptr) {
    failure.code = mysql_errno(mysql_);
    failure.broken = true;
    return Fail(Error(fmt::format("Error {}: {}", failure.code, mysql_error(mysql_))));
  }
  if (mysql_stmt_prepare(stmt, sql.data(), sql.size()) != 0) {
    Error err = statementError(stmt, failure);
    mysql_stmt_close(stmt);
    return Fail(err);
  }
  statements_.emplace(std::string(sql), stmt);
  return stmt;
}

Result<StatementResult> Connection::run(std::string_view sql, const std::vector<Param>& params,
                                        StatementFailure& failure) {
  SteadyTime started = std::chrono::steady_clock::now();
  auto result = execute(sql, params, failure);
  if (!result) noteTimeOut(started, failure);
  return result;
}

Result<StatementResult> Connection::execute(std::string_view sql, const std::vector<Param>& params,
                                            StatementFailure& failure) {
  QEL_TRY(MYSQL_STMT * stmt, prepared(sql, failure));
  unsigned long expected = mysql_stmt_param_count(stmt);
  if (expected != params.size()) {
    return Fail(Error(fmt::format("statement expects {} parameters, got {}", expected,
                                  params.size())));
  }
  std::vector<ParamBuffer> buffers(params.size());
  std::vector<MYSQL_BIND> binds(params.size());
  for (size_t i = 0; i < params.size(); ++i) bindParam(binds[i], buffers[i], params[i]);
  if (!params.empty() && mysql_stmt_bind_param(stmt, binds.data()) != 0) {
    return Fail(statementError(stmt, failure));
  }
  failure.executed = true;
  if (mysql_stmt_execute(stmt) != 0) return Fail(statementError(stmt, failure));

  StatementResult out;
  // The column count tells a result set apart without copying its metadata.
  const unsigned columns = mysql_stmt_field_count(stmt);
  if (columns == 0) {
    out.exec.affectedRows = mysql_stmt_affected_rows(stmt);
    out.exec.insertId = mysql_stmt_insert_id(stmt);
    return out;
  }
  auto rows = fetchRows(stmt, columns, failure);
  mysql_stmt_free_result(stmt);
  if (!rows) return Fail(rows.error());
  out.rows = std::move(*rows);
  return out;
}

Result<std::vector<Row>> Connection::fetchRows(MYSQL_STMT* stmt, unsigned n,
                                               StatementFailure& failure) {
  auto& buffers = result_.data;
  auto& lengths = result_.lengths;
  auto& nulls = result_.nulls;
  auto& binds = result_.binds;
  // A column grown for one large value does not keep its memory for the life of the session.
  for (auto& b : buffers) {
    if (b.size() > kMaxKeptColumnBuffer) std::vector<char>(kInitialColumnBuffer).swap(b);
  }
  if (buffers.size() < n) buffers.resize(n, std::vector<char>(kInitialColumnBuffer));
  lengths.assign(n, 0);
  nulls.assign(n, 0);
  binds.resize(n);
  auto rebind = [&] {
    for (unsigned i = 0; i < n; ++i) {
      binds[i] = MYSQL_BIND{};
      binds[i].buffer_type = MYSQL_TYPE_STRING;  // every column arrives as text
      binds[i].buffer = buffers[i].data();
      binds[i].buffer_length = buffers[i].size();
      binds[i].length = &lengths[i];
      binds[i].is_null = &nulls[i];
    }
    return mysql_stmt_bind_result(stmt, binds.data()) == 0;
  };
  if (!rebind() || mysql_stmt_store_result(stmt) != 0) return Fail(statementError(stmt, failure));

  std::vector<Row> rows;
  for (;;) {
    int rc = mysql_stmt_fetch(stmt);
    if (rc == MYSQL_NO_DATA) break;
    if (rc == 1) return Fail(statementError(stmt, failure));
    if (rc == MYSQL_DATA_TRUNCATED) {
      bool grown = false;
      for (unsigned i = 0; i < n; ++i) {
        if (nulls[i] || lengths[i] <= buffers[i].size()) continue;
        buffers[i].resize(lengths[i]);
        binds[i].buffer = buffers[i].data();
        binds[i].buffer_length = buffers[i].size();
        if (mysql_stmt_fetch_column(stmt, &binds[i], i, 0) != 0) {
          return Fail(statementError(stmt, failure));
        }
        grown = true;
      }
      if (grown && !rebind()) return Fail(statementError(stmt, failure));
    }
    std::vector<std::optional<std::string>> cols(n);
    for (unsigned i = 0; i < n; ++i) {
      if (nulls[i]) continue;
      size_t len = std::min<size_t>(lengths[i], buffers[i].size());
      cols[i].emplace(buffers[i].data(), len);
    }
    rows.emplace_back(std::move(cols));
  }
  return rows;
}

Result<void> Connection::command(std::string_view sql, StatementFailure& failure) {
  failure.executed = true;
  SteadyTime started = std::chrono::steady_clock::now();
  if (mysql_real_query(mysql_, sql.data(), sql.size()) != 0) {
    failure.code = mysql_errno(mysql_);
    failure.broken = IsConnectionError(failure.code);
    noteTimeOut(started, failure);
    return Fail(Error(fmt::format("Error {} ({}): {}", failure.code, mysql_sqlstate(mysql_),
                                  mysql_error(mysql_))));
  }
  return {};
}

}  // namespace qel::db
