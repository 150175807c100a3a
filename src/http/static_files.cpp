#include "http/static_files.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>

#include "http/compression.hpp"
#include "http/content_coding.hpp"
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

// The path after `routePrefix` when the request is a GET or HEAD below it, else nullopt.
std::optional<std::string_view> relativeTarget(const Context& c, std::string_view routePrefix) {
  if (c.method() != "GET" && c.method() != "HEAD") return std::nullopt;
  std::string_view path = c.path();
  if (routePrefix == "/") routePrefix = {};
  if (!path.starts_with(routePrefix)) return std::nullopt;
  std::string_view relative = path.substr(routePrefix.size());
  if (!relative.empty() && relative.front() != '/') return std::nullopt;  // "/assetsX" is not below
  return relative;
}

// The build's precompressed copy of `file` ("app.js.br" beside "app.js") when there is one
// inside `root`.
std::optional<fs::path> encodedSibling(const fs::path& root, const fs::path& file,
                                       std::string_view suffix) {
  fs::path sibling = file;
  sibling += suffix;
  std::error_code ec;
  auto real = insideRoot(root, sibling);
  if (!real || !fs::is_regular_file(*real, ec)) return std::nullopt;
  return real;
}

struct Coding {
  std::string_view name, suffix;
};
constexpr Coding kCodings[] = {{"br", ".br"}, {"gzip", ".gz"}};  // best first

}  // namespace

bool SendStaticFile(Context& c, const fs::path& dir, std::string_view relative,
                    bool offerCodings) {
  std::error_code ec;
  fs::path root = fs::canonical(dir, ec);
  if (ec) return false;
  auto file = ResolveStaticFile(root, relative);
  if (!file) return false;
  fs::path chosen = *file;
  std::string_view coding;
  // A range names bytes of the identity file: such a request is answered as before.
  if (offerCodings && c.header("Range").empty()) {
    bool anySibling = false;
    for (const Coding& candidate : kCodings) {
      auto sibling = encodedSibling(root, *file, candidate.suffix);
      if (!sibling) continue;
      anySibling = true;
      if (coding.empty() && AcceptsCoding(c.header("Accept-Encoding"), candidate.name)) {
        chosen = *sibling;
        coding = candidate.name;
      }
    }
    if (anySibling) AddVaryAcceptEncoding(c);
  }
  std::optional<std::string> data = readWholeFile(chosen);
  if (!data) return false;
  if (!coding.empty()) c.setHeader("Content-Encoding", coding);
  c.send(std::move(*data), ContentTypeFor(*file));
  return true;
}

Task<Result<void>> ServeStatic(Context& c, fs::path dir, std::string_view routePrefix,
                               std::string_view cacheControl, bool offerCodings) {
  std::optional<std::string_view> relative = relativeTarget(c, routePrefix);
  if (relative && SendStaticFile(c, dir, *relative, offerCodings)) {
    c.status(200);
    if (!cacheControl.empty()) c.setHeader("Cache-Control", cacheControl);
    co_return Result<void>{};
  }
  c.resetResponse();
  co_return co_await c.next();
}

}  // namespace qel::http
