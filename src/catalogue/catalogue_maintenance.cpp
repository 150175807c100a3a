/*
 * Runs four upkeep passes over the catalogue's texts, one after another, in each round of a
 * periodic task. The constructor starts the task, and the passes themselves live in the product
 * module. Each pass reports a failure to the log, and a success only when it changed something, so
 * idle rounds log nothing here.
 */
#include "catalogue/catalogue_maintenance.hpp"

#include <string>

#include "core/log.hpp"
#include "product/text_basis.hpp"
#include "product/text_states.hpp"

namespace qel::catalogue {

CatalogueMaintenance::CatalogueMaintenance(db::Pool& db, std::chrono::milliseconds interval)
    : db_(db) {
  if (interval.count() <= 0) return;
  // The callback captures `this`, so the object must stay at its address while the task exists.
  task_ = std::make_unique<PeriodicTask>(
      "catalogue basis", interval,
      [this](const std::function<bool()>& stopping) { round(stopping); });
}

// A failed pass does not end the round: the later ones still run, and the next round tries it
// again.
void CatalogueMaintenance::round(const std::function<bool()>& stopping) {
  auto refreshed = product::RefreshTextDigests(db_, stopping);
  if (!refreshed) {
    log::Error("catalogue digests not refreshed", {{"error", refreshed.error().text()}});
  } else if (*refreshed > 0) {
    log::Info("catalogue digests refreshed", {{"rows", std::to_string(*refreshed)}});
  }
  auto forgotten = product::ForgetVanishedTexts(db_, stopping);
  if (!forgotten) {
    log::Error("catalogue texts gone not forgotten", {{"error", forgotten.error().text()}});
  } else if (*forgotten > 0) {
    log::Info("catalogue texts gone forgotten", {{"rows", std::to_string(*forgotten)}});
  }
  auto added = product::RecordMissingBases(db_, stopping);
  if (!added) {
    log::Error("catalogue basis not recorded", {{"error", added.error().text()}});
  } else if (*added > 0) {
    log::Info("catalogue basis recorded", {{"rows", std::to_string(*added)}});
  }
  auto built = product::BuildTextStatePairs(db_, stopping);
  if (!built) {
    log::Error("catalogue states not built", {{"error", built.error().text()}});
  } else if (*built > 0) {
    log::Info("catalogue states built", {{"pairs", std::to_string(*built)}});
  }
}

}  // namespace qel::catalogue
