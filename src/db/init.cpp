/*
 * Turns a failed eager open into a logged error and a lazy pool.
 */
#include "db/init.hpp"

#include "core/log.hpp"

namespace qel::db {

std::unique_ptr<Pool> InitDB(const config::DatabaseConfig& cfg) {
  auto pool = Pool::Open(cfg);
  if (!pool) {
    log::Error("⚠️ No connection to database was possible to establish",
               {{"error", pool.error().text()}});
    // Lazy makes no connection attempt, so start-up continues.
    return Pool::Lazy(cfg);
  }
  log::Print("✓ Database connection established successfully");
  return std::move(*pool);
}

}  // namespace qel::db
