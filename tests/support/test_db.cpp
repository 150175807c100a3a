/*
 * Creates and drops uniquely named databases for tests on the server named by the environment.
 * Create() issues CREATE DATABASE over a connection without a default database, loads the schema
 * and optional seed through execFile(), and opens the pool last. Setup SQL goes through
 * ExecAdminSql(), which opens and closes its own connection on each call, so session settings do
 * not carry over between calls.
 */
#include "support/test_db.hpp"

#include <fmt/format.h>
#include <mysql.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

namespace qel::testing {
namespace {

std::string envOr(const char* key, const char* fallback) {
  const char* v = std::getenv(key);
  return v != nullptr ? v : fallback;
}

// The process id separates parallel test programs, the counter separates calls within one, and the
// random part guards against a leftover database when a process id comes round again. Process 812,
// first call, random value 0x9f3c1 gives qel_t812_0_0009f3c1.
std::string uniqueName() {
  static std::atomic<int> counter{0};
  std::random_device rd;
  return fmt::format("qel_t{}_{}_{:08x}", ::getpid(), counter++, rd());
}

}  // namespace

std::optional<config::DatabaseConfig> TestDb::ServerConfig() {
  const char* host = std::getenv("QEL_TEST_DB_HOST");
  // A variable that is set but empty counts as not configured.
  if (host == nullptr || *host == '\0') return std::nullopt;
  config::DatabaseConfig cfg;
  cfg.Host = host;
  cfg.Port = std::atoi(envOr("QEL_TEST_DB_PORT", "3306").c_str());
  cfg.User = envOr("QEL_TEST_DB_USER", "root");
  cfg.Password = envOr("QEL_TEST_DB_PASSWORD", "");
  cfg.MaxOpenConns = 10;
  cfg.MaxIdleConns = 5;
  cfg.ConnMaxLifetime = std::chrono::hours(1);
  return cfg;
}

Result<void> ExecAdminSql(const config::DatabaseConfig& cfg, std::string_view sql) {
  MYSQL* m = mysql_init(nullptr);
  if (m == nullptr) return Fail(Error("mysql_init failed"));
  // Forces TCP, because the client library would otherwise take the host name "localhost" as a
  // Unix socket and ignore the port.
  unsigned protocol = MYSQL_PROTOCOL_TCP;
  mysql_options(m, MYSQL_OPT_PROTOCOL, &protocol);
  mysql_options(m, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  // A null name connects without a default database, which creating or dropping one relies on.
  const char* db = cfg.Name.empty() ? nullptr : cfg.Name.c_str();
  if (mysql_real_connect(m, cfg.Host.c_str(), cfg.User.c_str(), cfg.Password.c_str(), db,
                         static_cast<unsigned>(cfg.Port), nullptr, CLIENT_MULTI_STATEMENTS) ==
      nullptr) {
    // The message is formatted before mysql_close(), since mysql_error() points into the handle.
    Error err(fmt::format("connect: {}", mysql_error(m)));
    mysql_close(m);
    return Fail(err);
  }
  Result<void> out;
  int status = mysql_real_query(m, sql.data(), sql.size());
  // Walk every result of the batch; the first failing statement stops it.
  while (status == 0) {
    // Each result has to be fetched before the next can be asked for; statements without rows
    // yield null here.
    if (MYSQL_RES* res = mysql_store_result(m)) mysql_free_result(res);
    status = mysql_next_result(m);
  }
  // mysql_next_result() gives 0 for another result, -1 at the normal end and a positive value on
  // error, so only the last is a failure.
  if (status > 0) out = Fail(Error(fmt::format("Error {}: {}", mysql_errno(m), mysql_error(m))));
  mysql_close(m);
  return out;
}

Result<std::unique_ptr<TestDb>> TestDb::Create(bool seed) {
  auto server = ServerConfig();
  if (!server) return Fail(Error(std::string(kNoTestDbReason)));
  config::DatabaseConfig cfg = *server;
  cfg.Name = uniqueName();
  QEL_TRY_VOID(ExecAdminSql(*server, fmt::format("CREATE DATABASE `{}` CHARACTER SET utf8mb4 "
                                                 "COLLATE utf8mb4_unicode_ci",
                                                 cfg.Name)));
  // From here the object owns the database: an early return on a failed schema, seed or pool
  // destroys it and so drops the database.
  std::unique_ptr<TestDb> t(new TestDb(cfg));
  QEL_TRY_VOID(t->execFile("db/schema.sql"));
  if (seed) QEL_TRY_VOID(t->execFile("db/seed.sql"));
  QEL_TRY(t->pool_, db::Pool::Open(cfg));
  return t;
}

TestDb::~TestDb() {
  // The pool is closed first so that its connections are gone before the database is dropped.
  pool_.reset();
  config::DatabaseConfig server = cfg_;
  server.Name.clear();
  (void)ExecAdminSql(server, fmt::format("DROP DATABASE IF EXISTS `{}`", cfg_.Name));
}

Result<void> TestDb::exec(std::string_view sql) const { return ExecAdminSql(cfg_, sql); }

Result<void> TestDb::execFile(std::string_view relativePath) const {
  std::string path = fmt::format("{}/{}", envOr("QEL_SOURCE_DIR", "."), relativePath);
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail(Error(fmt::format("cannot read {}", path)));
  std::stringstream text;
  text << in.rdbuf();
  auto r = exec(text.str());
  if (!r) return Fail(wrap(path, r.error()));
  return {};
}

std::map<std::string, std::string> DatabaseEnv(const config::DatabaseConfig& cfg) {
  return {{"DB_HOST", cfg.Host},
          {"DB_PORT", std::to_string(cfg.Port)},
          {"DB_USER", cfg.User},
          {"DB_PASSWORD", cfg.Password},
          {"DB_NAME", cfg.Name}};
}

}  // namespace qel::testing
