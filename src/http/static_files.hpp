// Serving the files of a directory under a route prefix, passing the request on when the
// directory has no file for it.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "core/result.hpp"
#include "http/context.hpp"

namespace qel::http {

// Maps the path after `routePrefix` onto `dir`: a directory serves its index.html, a file is
// sent whole with a content type from its extension and `cacheControl` (when not empty).
// No listings; nothing outside `dir` is ever served ("..", however encoded, and symlinks that
// lead out pass on). Without a file: resetResponse() and next().
// The files are read in place: they lie on local disk, mostly in the page cache.
// With `offerCodings`, a file the build also wrote as ".br" / ".gz" goes out in the best coding
// the client accepts, with Content-Encoding, and `Vary: Accept-Encoding` either way; a range
// request always gets the file itself.
Task<Result<void>> ServeStatic(Context& c, std::filesystem::path dir,
                               std::string_view routePrefix, std::string_view cacheControl,
                               bool offerCodings = false);

// Sends the regular file that `relative` names below `dir` (status and caching are the
// caller's), its precompressed copy as ServeStatic does with `offerCodings`; false when there
// is no such file.
bool SendStaticFile(Context& c, const std::filesystem::path& dir, std::string_view relative,
                    bool offerCodings);

// The regular file below `root` (canonical) that `relative` names, or nullopt; exposed for tests.
std::optional<std::filesystem::path> ResolveStaticFile(const std::filesystem::path& root,
                                                       std::string_view relative);

}  // namespace qel::http
