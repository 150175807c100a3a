/*
 * Brings a table up to its definition by reading the names it has from information_schema and
 * running a statement for each name it lacks. A named server lock lets processes that start
 * together take turns, and the later one finds the work done. MySQL commits each DDL statement by
 * itself, so a failed migration keeps its earlier steps and a repeated run continues from there.
 */
#include "db/schema_migration.hpp"

#include <vector>

#include "core/text.hpp"

namespace qel::db {
namespace {

// Per database, so separate databases on one server never wait for each other.
constexpr std::string_view kTakeLock = "SELECT GET_LOCK(LEFT(CONCAT(?, ':', DATABASE()), 64), ?)";
// Must build the same name as kTakeLock. MySQL limits lock names to 64 characters:
// "qel_refresh_tokens:" takes 19 and leaves 45 for the database name.
constexpr std::string_view kReleaseLock =
    "SELECT RELEASE_LOCK(LEFT(CONCAT(?, ':', DATABASE()), 64))";
constexpr std::int64_t kLockTimeoutSeconds = 30;

// The query needs one placeholder, for the table, and the wanted name as its first column. Callers
// must lower the names they look up in the result.
Result<std::set<std::string>> names(Pool::Tx& tx, std::string_view sql, std::string_view table) {
  QEL_TRY(std::vector<Row> rows, tx.query(sql, {std::string(table)}));
  std::set<std::string> out;
  for (const Row& r : rows) out.insert(ToLower(r.str(0)));
  return out;
}

}  // namespace

Result<void> UnderMigrationLock(Pool& pool, std::string_view table,
                                const std::function<Result<void>(Pool::Tx&)>& migrate) {
  // Without a database there is nothing to bring up to date; start-up goes on.
  if (!pool.everConnected()) return {};
  // The lock belongs to the connection, so taking it, migrating and releasing it must share this
  // one.
  return pool.transaction([&](Pool::Tx& tx) -> Result<void> {
    QEL_TRY(std::vector<Row> lock, tx.query(kTakeLock, {std::string(table), kLockTimeoutSeconds}));
    // GET_LOCK answers 1 when taken, 0 on a time-out and NULL on an error, which i64 also reads as
    // 0.
    if (lock.empty() || lock[0].i64(0) != 1) {
      return Fail(Error("timed out waiting for the migration lock"));
    }
    // Kept rather than returned at once, so the lock is released after a failure too; the end of a
    // transaction would not release it.
    Result<void> migrated = migrate(tx);
    (void)tx.query(kReleaseLock, {std::string(table)});
    return migrated;
  });
}

Result<bool> TableExists(Pool::Tx& tx, std::string_view table) {
  constexpr std::string_view kSql =
      "SELECT TABLE_NAME FROM information_schema.TABLES "
      "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ?";
  QEL_TRY(std::set<std::string> found, names(tx, kSql, table));
  return !found.empty();
}

Result<std::set<std::string>> ColumnNames(Pool::Tx& tx, std::string_view table) {
  return names(tx,
               "SELECT COLUMN_NAME FROM information_schema.COLUMNS "
               "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ?",
               table);
}

Result<std::set<std::string>> IndexNames(Pool::Tx& tx, std::string_view table) {
  // STATISTICS has a row for each column of an index, hence DISTINCT.
  return names(tx,
               "SELECT DISTINCT INDEX_NAME FROM information_schema.STATISTICS "
               "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ?",
               table);
}

Result<void> AddMissingIndexes(Pool::Tx& tx, std::string_view table,
                               std::span<const IndexDef> indexes) {
  QEL_TRY(std::set<std::string> present, IndexNames(tx, table));
  for (const IndexDef& i : indexes) {
    if (!present.contains(ToLower(i.name))) QEL_TRY_VOID(ExecStatement(tx, i.ddl));
  }
  return {};
}

Result<void> ExecStatement(Pool::Tx& tx, std::string_view ddl) {
  auto done = tx.exec(ddl);
  if (!done) return Fail(wrap("statement " + std::string(ddl), done.error()));
  return {};
}

Result<void> MigrateTable(Pool::Tx& tx, const TableDef& table) {
  QEL_TRY(bool exists, TableExists(tx, table.name));
  // The CREATE statement already holds the columns and indexes, so nothing else is run.
  if (!exists) return ExecStatement(tx, table.create);
  QEL_TRY(std::set<std::string> columns, ColumnNames(tx, table.name));
  for (const ColumnDef& c : table.columns) {
    if (!columns.contains(ToLower(c.name))) QEL_TRY_VOID(ExecStatement(tx, c.ddl));
  }
  // Last, because an index may name a column added just above.
  return AddMissingIndexes(tx, table.name, table.indexes);
}

}  // namespace qel::db
