// The background check that keeps this instance's translation store in step with the fleet:
// every interval one point select of the shared version, and a load when it moved.
#pragma once

#include <chrono>
#include <memory>

#include "core/periodic_task.hpp"
#include "i18n/lang_service.hpp"
#include "i18n/translation_version.hpp"

namespace qel::i18n {

class TranslationWatch {
 public:
  static constexpr std::chrono::milliseconds kInterval{1000};

  // Starts checking at once; destroying the object stops the thread. A failed check (no
  // database, a failed load) changes nothing and is simply made again at the next interval.
  TranslationWatch(TranslationVersion& version, LangService& langs,
                   std::chrono::milliseconds interval = kInterval);

 private:
  void check();
  Result<void> checkOnce();

  TranslationVersion& version_;
  LangService& langs_;
  bool failing_ = false;
  // Declared last: the thread stops before the members it uses go away.
  std::unique_ptr<PeriodicTask> task_;
};

}  // namespace qel::i18n
