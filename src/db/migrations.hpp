// The start-up migrations of every table of our own: one ordered list (db/migration_list.cpp),
// each entry idempotent and run under its table's named lock, so instances that start together
// take turns and a second start changes nothing.
#pragma once

#include <atomic>
#include <memory>
#include <span>
#include <string_view>

#include "core/periodic_task.hpp"
#include "core/result.hpp"
#include "db/pool.hpp"

namespace qel::db {

struct Migration {
  std::string_view table;  // names the lock and the log lines
  Result<void> (*migrate)(Pool::Tx& tx);
};

// The list, in the order it runs.
std::span<const Migration> Migrations();

// One entry under its lock; a failure names the table and the statement that failed.
// Succeeds without running while the pool has never reached the database.
Result<void> RunMigration(Pool& pool, const Migration& migration);

// Every entry in order. A failure is logged (table, statement, error) and the rest still run,
// since tables do not depend on each other's success; the first failure is returned.
Result<void> RunMigrations(Pool& pool);

// What main runs at start-up: the migrations now when the database answered, otherwise in the
// background as soon as it does (once), so a server started before its database still gets its
// tables.
class StartupMigrations {
 public:
  explicit StartupMigrations(Pool& pool);
  // True once the list has run against the database (whatever each entry's result).
  bool ran() const { return ran_; }

 private:
  void retry();

  Pool& pool_;
  std::atomic<bool> ran_{false};
  std::unique_ptr<PeriodicTask> retry_;
};

}  // namespace qel::db
