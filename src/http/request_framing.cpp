/*
 * Judges a request's framing from its headers alone, plus the parser's own view of chunking. The
 * codings of all Transfer-Encoding lines are joined into one ordered list, whose last name and
 * earlier names are then checked separately.
 */
#include "http/request_framing.hpp"

#include <string_view>
#include <vector>

#include "core/text.hpp"

namespace qel::http {
namespace {

namespace bhttp = boost::beast::http;

// The coding names of every Transfer-Encoding line, in order, parameters dropped.
std::vector<std::string_view> codings(const bhttp::fields& headers) {
  std::vector<std::string_view> out;
  auto [begin, end] = headers.equal_range(bhttp::field::transfer_encoding);
  for (auto it = begin; it != end; ++it) {
    std::string_view rest = it->value();
    while (true) {
      size_t comma = rest.find(',');
      std::string_view item = rest.substr(0, comma);
      // Parameters are cut before trimming, so "gzip;x=1 , chunked" gives "gzip" and "chunked".
      // Empty items from stray commas are skipped. The views point into `headers`, which must
      // outlive them.
      item = TrimSpace(item.substr(0, item.find(';')));
      if (!item.empty()) out.push_back(item);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return out;
}

}  // namespace

std::optional<int> FramingRefusal(const bhttp::fields& headers, unsigned version,
                                  bool parserChunked) {
  constexpr int kBad = 400;
  if (headers.find(bhttp::field::transfer_encoding) == headers.end()) return std::nullopt;
  if (version < 11) return kBad;
  if (headers.find(bhttp::field::content_length) != headers.end()) return kBad;
  std::vector<std::string_view> names = codings(headers);
  if (names.empty() || !EqualsIgnoreCase(names.back(), "chunked") || !parserChunked) return kBad;
  // Runs before the size check so that "chunked, chunked" gets 400, not 501.
  for (size_t i = 0; i + 1 < names.size(); ++i) {
    if (EqualsIgnoreCase(names[i], "chunked")) return kBad;  // chunked is applied only once
  }
  if (names.size() > 1) return 501;
  return std::nullopt;
}

}  // namespace qel::http
