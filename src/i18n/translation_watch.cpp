/*
 * Compares the shared version with the loaded one on a periodic task and reloads the translations
 * when they differ. The task calls check, which runs checkOnce and logs only changes between
 * working and failing.
 */
#include "i18n/translation_watch.hpp"

#include <string>

#include "core/log.hpp"

namespace qel::i18n {

TranslationWatch::TranslationWatch(TranslationVersion& version, LangService& langs,
                                   std::chrono::milliseconds interval)
    : version_(version), langs_(langs) {
  task_ = std::make_unique<PeriodicTask>("translation version check", interval,
                                         [this](const std::function<bool()>&) { check(); });
}

Result<void> TranslationWatch::checkOnce() {
  QEL_TRY(std::uint64_t current, version_.Read());
  // Tests for difference, not for a higher number, so a version that went back also triggers a
  // load.
  if (current == langs_.LoadedVersion()) return {};
  QEL_TRY_VOID(langs_.LoadTranslations());
  log::Info("translations reloaded after a reload elsewhere",
            {{"version", std::to_string(langs_.LoadedVersion())}});
  return {};
}

// One line when checks start failing and one when they work again, not one every second.
void TranslationWatch::check() {
  Result<void> r = checkOnce();
  if (!r && !failing_) {
    log::Error("translation version check failed", {{"error", r.error().text()}});
  } else if (r && failing_) {
    log::Info("translation version check works again");
  }
  // Results ok, fail, fail, ok give one error line and one recovery line.
  failing_ = !r;
}

}  // namespace qel::i18n
