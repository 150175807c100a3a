// Opening the process's database pool at start-up.
#pragma once

#include <memory>

#include "config/config.hpp"
#include "db/pool.hpp"

namespace qel::db {

// Connects at once and logs the outcome. When the server cannot be reached the process still
// starts: the returned pool retries connecting on every later call, and those calls fail with
// an ordinary error until the database is back.
std::unique_ptr<Pool> InitDB(const config::DatabaseConfig& cfg);

}  // namespace qel::db
