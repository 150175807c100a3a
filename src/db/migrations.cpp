/*
 * Applies the listed table migrations one by one, either in the StartupMigrations constructor or,
 * when the pool has never connected, from a periodic task that probes the database first.
 */
#include "db/migrations.hpp"

#include <chrono>
#include <string>

#include "core/log.hpp"
#include "db/schema_migration.hpp"

namespace qel::db {
namespace {

constexpr std::chrono::seconds kRetryInterval{2};

}  // namespace

Result<void> RunMigration(Pool& pool, const Migration& migration) {
  auto done = UnderMigrationLock(pool, migration.table, migration.migrate);
  if (!done) {
    return Fail(wrap("failed to migrate " + std::string(migration.table), done.error()));
  }
  return {};
}

Result<void> RunMigrations(Pool& pool) {
  Result<void> first;
  for (const Migration& m : Migrations()) {
    Result<void> done = RunMigration(pool, m);
    if (done) continue;
    log::Error("table migration failed",
               {{"table", std::string(m.table)}, {"error", done.error().text()}});
    // A Result tests true on success, so this stores only the first failure: if entries 2 and 4
    // fail, entry 2's error is returned.
    if (first) first = Fail(done.error());
  }
  return first;
}

StartupMigrations::StartupMigrations(Pool& pool) : pool_(pool) {
  if (pool_.everConnected()) {
    (void)RunMigrations(pool_);
    // Set even when entries failed, so they are not tried again by this object.
    ran_ = true;
    return;
  }
  log::Warn("database not reachable: tables are migrated once it is");
  retry_ = std::make_unique<PeriodicTask>("table migrations", kRetryInterval,
                                          [this](const std::function<bool()>&) { retry(); });
}

void StartupMigrations::retry() {
  // Nothing here stops the periodic task, so later ticks end at this check.
  if (ran_) return;
  // Any statement opens a connection; the migrations need one that reached the server.
  if (!pool_.everConnected()) (void)pool_.exec("SELECT 1");
  if (!pool_.everConnected()) return;
  (void)RunMigrations(pool_);
  ran_ = true;
  log::Info("tables migrated after the database became reachable");
}

}  // namespace qel::db
