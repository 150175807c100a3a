#include "http/static_files.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>

#include "http/mime.hpp"

namespace qel::http {
namespace {

namespace fs = std::filesystem;

// The canonical form of `p` when it lies inside `root` (both canonical), else nullopt.
std::optional<fs::path> insideRoot(const fs::path& root, const fs::path& p) {
  std::error_code ec;
  fs::path real = fs::canonical(p, ec);
  if (ec) return std::nullopt;
  auto [rootEnd, realIt] = std::mismatch(root.begin(), root.end(), real.begin(), real.end());
  if (rootEnd != root.end()) return std::nullopt;
  return real;
}

std::optional<std::string> readWholeFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return data;
}

}  // namespace

std::optional<fs::path> ResolveStaticFile(const fs::path& root, std::string_view relative) {
  fs::path candidate = root;
  while (!relative.empty()) {
    size_t slash = relative.find('/');
    std::string_view segment = relative.substr(0, slash);
    relative = slash == std::string_view::npos ? std::string_view{} : relative.substr(slash + 1);
    if (segment.empty() || segment == ".") continue;
    // The path is already percent-decoded; a ".." or a NUL (which would cut the name short
    // in the system call) never names a file here.
    if (segment == ".." || segment.find('\0') != std::string_view::npos) return std::nullopt;
    candidate /= segment;
  }
  std::error_code ec;
  if (fs::is_directory(candidate, ec)) candidate /= "index.html";
  auto real = insideRoot(root, candidate);
  if (!real || !fs::is_regular_file(*real, ec)) return std::nullopt;
  return real;
}

namespace {

// The file the request names below `dir`, or nullopt when the request is not for this directory.
std::optional<std::string> staticFile(const Context& c, const fs::path& dir,
                                      std::string_view routePrefix, fs::path& file) {
  if (c.method() != "GET" && c.method() != "HEAD") return std::nullopt;
  std::string_view path = c.path();
  if (routePrefix == "/") routePrefix = {};
  if (!path.starts_with(routePrefix)) return std::nullopt;
  std::string_view relative = path.substr(routePrefix.size());
  if (!relative.empty() && relative.front() != '/') return std::nullopt;  // "/assetsX" is not below

  std::error_code ec;
  fs::path root = fs::canonical(dir, ec);
  if (ec) return std::nullopt;
  auto resolved = ResolveStaticFile(root, relative);
  if (!resolved) return std::nullopt;
  file = *resolved;
  return readWholeFile(file);
}

}  // namespace

Task<Result<void>> ServeStatic(Context& c, fs::path dir, std::string_view routePrefix,
                               std::string_view cacheControl) {
  fs::path file;
  std::optional<std::string> data = staticFile(c, dir, routePrefix, file);
  if (!data) {
    c.resetResponse();
    co_return co_await c.next();
  }
  c.status(200);
  if (!cacheControl.empty()) c.setHeader("Cache-Control", cacheControl);
  c.send(std::move(*data), ContentTypeFor(file));
  co_return Result<void>{};
}

}  // namespace qel::http
