#include "version/version.hpp"

#include <fmt/format.h>

#include "core/time.hpp"

#ifndef QEL_STAMP_VERSION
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

Info GetInfoFor(const Stamp& stamp) {
  Info info{std::string(stamp.Version), std::string(stamp.Commit), std::string(stamp.BuildDate)};
  if (info.Version.empty() || info.Version == "unknown" || info.Version == "(devel)") {
    auto [version, commit] = getGitInfo();
    if (!version.empty()) {
      info.Version = std::move(version);
      info.Commit = std::move(commit);
    }
  }
  if (info.BuildDate.empty()) info.BuildDate = FormatRFC3339(SystemNow(), false);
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
