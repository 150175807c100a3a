#include "product/product_maintenance.hpp"

#include <algorithm>
#include <chrono>
#include <string>

#include "core/log.hpp"
#include "product/product_history.hpp"
#include "product/product_tables.hpp"
#include "product/search_sync.hpp"

namespace qel::product {
namespace {

constexpr std::chrono::seconds kLongestPruneInterval = std::chrono::hours(1);

}  // namespace

ProductMaintenance::ProductMaintenance(db::Pool& db, const ProductSettings& settings)
    : db_(db), settings_(settings) {
  if (settings_.searchSyncInterval.count() > 0) {
    searchSync_ = std::make_unique<PeriodicTask>(
        "product search sync", settings_.searchSyncInterval,
        [this](const std::function<bool()>& stopping) { syncSearch(stopping); });
  }
  if (settings_.historyRetention.count() > 0) {
    // Often enough that entries outlive the retention by a small part of it at most.
    auto interval = std::clamp(settings_.historyRetention / 10, std::chrono::seconds(1),
                               kLongestPruneInterval);
    historyPrune_ = std::make_unique<PeriodicTask>(
        "product history pruning", interval,
        [this](const std::function<bool()>& stopping) { pruneHistory(stopping); });
  }
}

// Tables missing at start-up (no database yet) are created on a later round.
bool ProductMaintenance::ensureTables() {
  if (tablesReady_) return true;
  if (auto made = EnsureProductTables(db_); !made) {
    log::Error("product tables unavailable", {{"error", made.error().text()}});
    return false;
  }
  tablesReady_ = true;
  return true;
}

void ProductMaintenance::syncSearch(const std::function<bool()>& stopping) {
  if (!ensureTables()) return;
  auto start = std::chrono::steady_clock::now();
  auto synced = SyncSearchNames(db_, stopping);
  if (!synced) {
    log::Error("product search sync failed", {{"error", synced.error().text()}});
    return;
  }
  if (synced->written == 0 && synced->removed == 0) return;
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  log::Info("product search names synced", {{"written", std::to_string(synced->written)},
                                            {"removed", std::to_string(synced->removed)},
                                            {"ms", std::to_string(ms.count())}});
}

void ProductMaintenance::pruneHistory(const std::function<bool()>& stopping) {
  if (!ensureTables()) return;
  auto pruned = PruneHistory(db_, settings_.historyRetention, stopping);
  if (!pruned) {
    log::Error("product history pruning failed", {{"error", pruned.error().text()}});
  } else if (*pruned > 0) {
    log::Info("product history pruned", {{"removed", std::to_string(*pruned)}});
  }
}

}  // namespace qel::product
