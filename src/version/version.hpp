// Which build is running: the version, commit and build date stamped at build time, or derived
// from the git repository of the working directory when no usable version was stamped.
#pragma once

#include <boost/json/object.hpp>

#include <string>
#include <string_view>
#include <utility>

namespace qel::version {

struct Info {
  std::string Version;
  std::string Commit;
  std::string BuildDate;
};

// The three values the build stamped (QEL_STAMP_*); empty when it set none.
struct Stamp {
  std::string_view Version;
  std::string_view Commit;
  std::string_view BuildDate;
};
Stamp Stamped();

// Never fails; reads the repository and the clock afresh on every call. The request path
// uses InfoCache instead, which does not read the repository per call.
Info GetInfo();
// The same rules over given stamps (GetInfo() is GetInfoFor(Stamped())).
Info GetInfoFor(const Stamp& stamp);
// The part of GetInfoFor that reads the repository: version and commit by its rules, the
// build date as stamped (empty when none was).
Info StampedOrFromGit(const Stamp& stamp);
// Whether StampedOrFromGit reads the repository for this stamp.
bool AsksGit(const Stamp& stamp);
// The build date GetInfoFor reports: the stamped one, or the current time.
std::string BuildDateFor(const Stamp& stamp);
// "Version: %s\nCommit: %s\nBuild Date: %s\n".
std::string String();
std::string String(const Info& info);

// {"version", "commit", "build_date"}.
boost::json::object ToJson(const Info& info);

// The greatest tag name connected to HEAD's first-parent line and HEAD's seven-character hash,
// from the repository in exactly the current working directory; both empty without one.
// Reads files and walks the history: never on an I/O thread (debug builds abort).
std::pair<std::string, std::string> getGitInfo();

}  // namespace qel::version
