// InfoCache: the version information for the request path. The repository is read when the
// cache is built and then again on a background thread, so an answer reads no file; the build
// date is still taken afresh on every call when the build stamped none.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>

#include "core/periodic_task.hpp"
#include "version/version.hpp"

namespace qel::version {

class InfoCache {
 public:
  static constexpr std::chrono::milliseconds kRefreshInterval{10000};

  // Reads the repository now when the stamp asks for it (AsksGit), then every `refresh`
  // (0: only now). A usable stamp reads nothing and starts no thread.
  explicit InfoCache(const Stamp& stamp = Stamped(),
                     std::chrono::milliseconds refresh = kRefreshInterval);

  // GetInfoFor(stamp) as of the last read of the repository.
  Info Current() const;

 private:
  Stamp stamp() const { return Stamp{stamp_.Version, stamp_.Commit, stamp_.BuildDate}; }
  void refresh();

  const Info stamp_;  // the stamp's values, owned
  mutable std::mutex mutex_;
  Info found_;  // version and commit of the last read; its build date is unused
  // Declared last: the thread stops before the members it uses go away.
  std::unique_ptr<PeriodicTask> task_;
};

}  // namespace qel::version
