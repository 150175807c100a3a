/*
 * Chooses between the build's stamp and the git repository, then formats the result. AsksGit()
 * decides, StampedOrFromGit() fills in version and commit, and BuildDateFor() adds the date.
 */
#include "version/version.hpp"

#include <fmt/format.h>

#include "core/time.hpp"

#ifndef QEL_STAMP_VERSION
// Without a stamp the version is empty, which AsksGit() treats as unusable.
#define QEL_STAMP_VERSION ""
#endif
#ifndef QEL_STAMP_COMMIT
#define QEL_STAMP_COMMIT ""
#endif
#ifndef QEL_STAMP_BUILD_DATE
#define QEL_STAMP_BUILD_DATE ""
#endif

namespace qel::version {

Stamp Stamped() { return Stamp{QEL_STAMP_VERSION, QEL_STAMP_COMMIT, QEL_STAMP_BUILD_DATE}; }

bool AsksGit(const Stamp& stamp) {
  return stamp.Version.empty() || stamp.Version == "unknown" || stamp.Version == "(devel)";
}

Info StampedOrFromGit(const Stamp& stamp) {
  Info info{std::string(stamp.Version), std::string(stamp.Commit), std::string(stamp.BuildDate)};
  if (AsksGit(stamp)) {
    auto [version, commit] = getGitInfo();
    // Version and commit are replaced together, so they describe the same source. When git finds
    // nothing the stamp stays, even "(devel)".
    if (!version.empty()) {
      info.Version = std::move(version);
      info.Commit = std::move(commit);
    }
  }
  return info;
}

std::string BuildDateFor(const Stamp& stamp) {
  if (!stamp.BuildDate.empty()) return std::string(stamp.BuildDate);
  // Used only without a stamped date, so successive calls can differ.
  return FormatRFC3339(SystemNow(), false);
}

Info GetInfoFor(const Stamp& stamp) {
  Info info = StampedOrFromGit(stamp);
  info.BuildDate = BuildDateFor(stamp);
  return info;
}

Info GetInfo() { return GetInfoFor(Stamped()); }

std::string String(const Info& info) {
  return fmt::format("Version: {}\nCommit: {}\nBuild Date: {}\n", info.Version, info.Commit,
                     info.BuildDate);
}

std::string String() { return String(GetInfo()); }

boost::json::object ToJson(const Info& info) {
  return boost::json::object{
      {"version", info.Version}, {"commit", info.Commit}, {"build_date", info.BuildDate}};
}

}  // namespace qel::version
