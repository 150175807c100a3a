/*
 * Sets up two periodic jobs, one that loads the product names into the search index and one that
 * prunes old history entries. The constructor creates a task only where its setting is above zero;
 * otherwise the pointer stays empty and that job does not run. Failures are logged and go no
 * further.
 */
#include "product/product_maintenance.hpp"

#include <algorithm>
#include <chrono>
#include <string>

#include "core/log.hpp"
#include "product/product_history.hpp"
#include "product/search_sync.hpp"

namespace qel::product {
namespace {

constexpr std::chrono::seconds kLongestPruneInterval = std::chrono::hours(1);

}  // namespace

ProductMaintenance::ProductMaintenance(db::Pool& db, NameIndex& names,
                                       const ProductSettings& settings)
    : db_(db), names_(names), settings_(settings) {
  if (settings_.searchSyncInterval.count() > 0) {
    // The task calls back through `this`, so the object must stay at its address for as long as
    // the task can run.
    searchSync_ = std::make_unique<PeriodicTask>(
        "product search sync", settings_.searchSyncInterval,
        [this](const std::function<bool()>& stopping) { syncSearch(stopping); });
  }
  if (settings_.historyRetention.count() > 0) {
    // Often enough that entries outlive the retention by a small part of it at most.
    auto interval = std::clamp(settings_.historyRetention / 10, std::chrono::seconds(1),
                               kLongestPruneInterval);
    // A retention of 30 days would give 3 days and is cut to one hour; one hour gives 6 minutes; 5
    // seconds divide to 0 and are raised to 1 second.
    historyPrune_ = std::make_unique<PeriodicTask>(
        "product history pruning", interval,
        [this](const std::function<bool()>& stopping) { pruneHistory(stopping); });
  }
}

void ProductMaintenance::syncSearch(const std::function<bool()>& stopping) {
  auto start = std::chrono::steady_clock::now();
  auto loaded = LoadNameIndex(db_, names_, stopping);
  if (!loaded) {
    log::Error("product search names not loaded", {{"error", loaded.error().text()}});
    return;
  }
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  log::Info("product search names loaded",
            {{"rows", std::to_string(*loaded)}, {"ms", std::to_string(ms.count())}});
}

void ProductMaintenance::pruneHistory(const std::function<bool()>& stopping) {
  // A database that was never reached has nothing to prune, and every try would be logged.
  if (!db_.everConnected()) return;
  auto pruned = PruneHistory(db_, settings_.historyRetention, stopping);
  // A run that removed nothing leaves no log line.
  if (!pruned) {
    log::Error("product history pruning failed", {{"error", pruned.error().text()}});
  } else if (*pruned > 0) {
    log::Info("product history pruned", {{"removed", std::to_string(*pruned)}});
  }
}

}  // namespace qel::product
