// What the start-up migrations of our own tables share: a named lock per table and database, so
// processes that start together take turns, and the names a table already has.
#pragma once

#include <functional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "db/pool.hpp"

namespace qel::db {

// Runs `migrate` on one connection while holding the lock of `table` in the current database.
// Succeeds without running it while the pool has never reached the database.
Result<void> UnderMigrationLock(Pool& pool, std::string_view table,
                                const std::function<Result<void>(Pool::Tx&)>& migrate);

// What `table` of the current database has, names in lower case.
Result<bool> TableExists(Pool::Tx& tx, std::string_view table);
Result<std::set<std::string>> ColumnNames(Pool::Tx& tx, std::string_view table);
Result<std::set<std::string>> IndexNames(Pool::Tx& tx, std::string_view table);

// Runs one statement of a migration; a failure names the statement, so the log shows what
// could not be done to the table.
Result<void> ExecStatement(Pool::Tx& tx, std::string_view ddl);

// An index by its name and the statement that creates it.
struct IndexDef {
  std::string_view name;
  std::string_view ddl;
};
// Creates each index of `indexes` that `table` has no index of that name for.
Result<void> AddMissingIndexes(Pool::Tx& tx, std::string_view table,
                               std::span<const IndexDef> indexes);

// A column by its name and the statement that adds it to a table made before it existed.
struct ColumnDef {
  std::string_view name;
  std::string_view ddl;
};

// One table as db/schema.sql defines it: `create` makes it whole; a table that exists gets
// the columns and indexes it lacks. Nothing is dropped or changed.
struct TableDef {
  std::string_view name;
  std::string_view create;
  std::span<const ColumnDef> columns = {};
  std::span<const IndexDef> indexes = {};
};
Result<void> MigrateTable(Pool::Tx& tx, const TableDef& table);

}  // namespace qel::db
