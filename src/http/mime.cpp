/*
 * Maps a file's extension to a content type by a linear search through a fixed table, without
 * opening the file.
 */
#include "http/mime.hpp"

#include <array>
#include <utility>

#include "core/text.hpp"

namespace qel::http {
namespace {

// Keys are lower case with their dot. The size must match the number of entries: with a larger
// one, the empty leftover pairs would match files without an extension and give them an empty
// type.
constexpr std::array<std::pair<std::string_view, std::string_view>, 30> kTypes{{
    {".html", "text/html; charset=utf-8"},
    {".htm", "text/html; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".json", "application/json"},
    {".map", "application/json"},
    {".webmanifest", "application/manifest+json"},
    {".txt", "text/plain; charset=utf-8"},
    {".xml", "text/xml; charset=utf-8"},
    {".csv", "text/csv; charset=utf-8"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".gif", "image/gif"},
    {".webp", "image/webp"},
    {".avif", "image/avif"},
    {".ico", "image/x-icon"},
    {".bmp", "image/bmp"},
    {".woff", "font/woff"},
    {".woff2", "font/woff2"},
    {".ttf", "font/ttf"},
    {".otf", "font/otf"},
    {".eot", "application/vnd.ms-fontobject"},
    {".pdf", "application/pdf"},
    {".wasm", "application/wasm"},
    {".mp4", "video/mp4"},
    {".webm", "video/webm"},
    {".mp3", "audio/mpeg"},
}};

}  // namespace

std::string_view ContentTypeFor(const std::filesystem::path& file) {
  // Takes the last extension alone: "LOGO.PNG" becomes ".png", while "a.tar.gz" gives ".gz" and
  // falls through to the default.
  std::string ext = ToLower(file.extension().string());
  for (const auto& [known, type] : kTypes) {
    if (ext == known) return type;
  }
  return "application/octet-stream";
}

}  // namespace qel::http
