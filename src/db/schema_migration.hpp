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

// An index by its name and the statement that creates it.
struct IndexDef {
  std::string_view name;
  std::string_view ddl;
};
// Creates each index of `indexes` that `table` has no index of that name for.
Result<void> AddMissingIndexes(Pool::Tx& tx, std::string_view table,
                               std::span<const IndexDef> indexes);

}  // namespace qel::db
