// The `.env` reader: KEY=VALUE lines with comments, an optional `export`, single quotes (raw)
// and double quotes (with escapes); values never expand other variables.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/environment.hpp"
#include "core/result.hpp"

namespace qel::config {

using DotenvEntries = std::vector<std::pair<std::string, std::string>>;

// The entries in file order. Errors name the line, never its text (values may be secrets).
Result<DotenvEntries> ParseDotenv(std::string_view content);

// Reads `path` and sets every key the environment does not have yet (the environment wins;
// within the file the last line of a key wins). "open .env: no such file or directory".
Result<void> LoadDotenv(const std::filesystem::path& path, const Environment& env);

}  // namespace qel::config
