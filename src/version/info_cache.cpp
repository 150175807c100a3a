/*
 * Keeps the last lookup under a mutex, renewed by a periodic task and copied out by Current().
 */
#include "version/info_cache.hpp"

#include <string>
#include <utility>

namespace qel::version {

InfoCache::InfoCache(const Stamp& stamp, std::chrono::milliseconds refresh)
    : stamp_{std::string(stamp.Version), std::string(stamp.Commit), std::string(stamp.BuildDate)},
      found_(StampedOrFromGit(stamp)) {
  if (!AsksGit(stamp) || refresh <= std::chrono::milliseconds::zero()) return;
  // The task runs its work at once; the constructor has just read the repository.
  task_ = std::make_unique<PeriodicTask>(
      "version lookup", refresh, [this, first = true](const std::function<bool()>&) mutable {
        if (!std::exchange(first, false)) this->refresh();
      });
}

// The slow repository read comes before the lock, so Current() waits only for the move.
void InfoCache::refresh() {
  Info next = StampedOrFromGit(stamp());
  std::lock_guard lock(mutex_);
  found_ = std::move(next);
}

Info InfoCache::Current() const {
  Info info;
  {
    std::lock_guard lock(mutex_);
    info = found_;
  }
  // Needs no lock: stamp_ never changes after construction.
  info.BuildDate = BuildDateFor(stamp());
  return info;
}

}  // namespace qel::version
