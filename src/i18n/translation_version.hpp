// The fleet-wide translation version: a one-row table that a reload on any instance bumps, so
// every other instance can tell with one point select that its store is stale.
#pragma once

#include <cstdint>

#include "core/result.hpp"
#include "core/task.hpp"
#include "db/pool.hpp"

namespace qel::i18n {

class TranslationVersion {
 public:
  explicit TranslationVersion(db::Pool& db) : db_(db) {}

  // The current version; 0 while no reload has ever been recorded. Read waits in the calling
  // thread (the background check), ReadAsync is for the request path.
  Result<std::uint64_t> Read();
  Task<Result<std::uint64_t>> ReadAsync();
  // Records one more reload (one upsert of the single row).
  Task<Result<void>> BumpAsync();

 private:
  db::Pool& db_;
};

}  // namespace qel::i18n
