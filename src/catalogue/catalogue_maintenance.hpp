// The catalogue's background work besides the job workers: the stored digest of every text
// brought up to date (a change the shop made itself shows its targets out of date from the next
// round on), and a basis recorded for every text that has none (the shop's own rows), so a later
// change of their source shows them out of date; the kept states of the products these touch
// (and of the shop's rows added or deleted) rewritten; pairs of languages asked for built.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>

#include "core/periodic_task.hpp"
#include "db/pool.hpp"

namespace qel::catalogue {

// A round reads every text once (about a second of the database's time per 100,000 rows).
inline constexpr std::chrono::minutes kBaselineInterval{1};

class CatalogueMaintenance {
 public:
  // The first round runs at once; `interval` 0 turns the rounds off.
  CatalogueMaintenance(db::Pool& db, std::chrono::milliseconds interval = kBaselineInterval);

 private:
  void round(const std::function<bool()>& stopping);

  db::Pool& db_;
  std::unique_ptr<PeriodicTask> task_;
};

}  // namespace qel::catalogue
