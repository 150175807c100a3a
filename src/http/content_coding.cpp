/*
 * Judges an Accept-Encoding list and compresses data with zlib. AcceptsCoding cuts the list at
 * commas and passes the parameters of a member that matches to weight, then decides once the whole
 * list is read. Gzip keeps no state between calls and compresses its input in one step.
 */
#include "http/content_coding.hpp"

#include <zlib.h>

#include <limits>

#include "core/text.hpp"

namespace qel::http {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The weight of one list member's parameters: 1 without "q=", 0 for "q=0", "q=0.0" ...,
// -1 when the q-value is not a number of the form 0[.ddd] or 1[.000].
int weight(std::string_view params) {
  while (!params.empty()) {
    size_t semi = params.find(';');
    std::string_view param = trim(params.substr(0, semi));
    params = semi == std::string_view::npos ? std::string_view{} : params.substr(semi + 1);
    if (param.size() < 2 || (param[0] != 'q' && param[0] != 'Q') || param[1] != '=') continue;
    std::string_view value = param.substr(2);
    // Five characters hold a digit, the point and three decimals: "0.001" goes on and gives 1,
    // while "0.0000" has six and gives -1.
    if (value.empty() || value.size() > 5 || (value[0] != '0' && value[0] != '1')) return -1;
    bool nonZero = value[0] == '1';
    if (value.size() > 1) {
      if (value[1] != '.') return -1;
      for (char ch : value.substr(2)) {
        if (ch < '0' || ch > '9') return -1;
        if (ch != '0') nonZero = true;
      }
    }
    return nonZero ? 1 : 0;
  }
  return 1;
}

}  // namespace

bool AcceptsCoding(std::string_view acceptEncoding, std::string_view coding) {
  // Both are kept apart until the end, so order does not matter: "*, gzip;q=0" and "gzip;q=0, *"
  // both leave named at 0 and wildcard at 1, which refuses gzip and admits br.
  int named = -1, wildcard = -1;
  while (!acceptEncoding.empty()) {
    size_t comma = acceptEncoding.find(',');
    std::string_view member = acceptEncoding.substr(0, comma);
    acceptEncoding =
        comma == std::string_view::npos ? std::string_view{} : acceptEncoding.substr(comma + 1);
    size_t semi = member.find(';');
    std::string_view name = trim(member.substr(0, semi));
    std::string_view params = semi == std::string_view::npos ? std::string_view{} : member.substr(semi + 1);
    if (EqualsIgnoreCase(name, coding)) {
      named = weight(params);
    } else if (name == "*") {
      wildcard = weight(params);
    }
  }
  // A coding named with q=0 is refused even when "*" would admit it.
  if (named >= 0) return named > 0;
  return wildcard > 0;
}

std::optional<std::string> Gzip(std::string_view data) {
  // zlib counts input in a uInt, so a larger size would be cut short by the cast below.
  if (data.size() > std::numeric_limits<uInt>::max()) return std::nullopt;
  z_stream zs{};
  constexpr int kGzipWindow = 15 + 16;  // 16 asks zlib for the gzip wrapper
  if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindow, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    return std::nullopt;
  }
  // The bound is the worst case for this initialised stream, which lets a single deflate call with
  // Z_FINISH complete without a loop that grows the buffer.
  std::string out(deflateBound(&zs, static_cast<uLong>(data.size())), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&zs, Z_FINISH);
  size_t written = zs.total_out;
  // Runs before rc is checked, so that zlib's state is freed on failure too.
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) return std::nullopt;
  out.resize(written);
  return out;
}

}  // namespace qel::http
