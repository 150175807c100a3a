// Loading the whole configuration at start-up: `.env` first, then every section in order.
#pragma once

#include <filesystem>

#include "config/config.hpp"
#include "config/environment.hpp"

namespace qel::config {

// Seeds `env` from `dotenvPath`, fills every section, logs each problem as an ERROR line and
// never fails: a section that meets a bad value keeps the fields it had filled before it.
Config load(const Environment& env, const std::filesystem::path& dotenvPath);
// The process environment and ".env" in the current working directory.
Config load();

}  // namespace qel::config
