/*
 * Turns a request target into a raw path, a query and a decoded path. ParseTarget first reduces an
 * absolute URL to the part from its path on, then splits at the first '?' and decodes last.
 */
#include "http/target.hpp"

#include "http/url_decode.hpp"

namespace qel::http {
namespace {

// "http://host:port/path?q" → "/path?q"; "http://host" → "/".
std::optional<std::string_view> stripAbsoluteForm(std::string_view target) {
  for (std::string_view scheme : {"http://", "https://"}) {
    if (target.size() >= scheme.size() &&
        target.substr(0, scheme.size()) == scheme) {
      std::string_view rest = target.substr(scheme.size());
      size_t slash = rest.find_first_of("/?");
      if (slash == std::string_view::npos) return std::string_view("/");
      if (rest[slash] == '?') return std::nullopt;  // "/" would have to be invented
      return rest.substr(slash);
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<Target> ParseTarget(std::string_view target) {
  if (target == "*") return Target{"*", "", "*"};
  if (target.empty()) return std::nullopt;
  if (target.front() != '/') {
    auto stripped = stripAbsoluteForm(target);
    if (!stripped) return std::nullopt;
    target = *stripped;
  }
  Target t;
  size_t q = target.find('?');
  t.rawPath = std::string(target.substr(0, q));
  if (q != std::string_view::npos) t.query = std::string(target.substr(q + 1));
  // Fragments are never sent by clients; cut one if it arrives.
  if (size_t hash = t.query.find('#'); hash != std::string::npos) t.query.resize(hash);
  if (size_t hash = t.rawPath.find('#'); hash != std::string::npos) t.rawPath.resize(hash);
  // Decoding after the split keeps an escaped '?' in the path: "/a%3Fb?x=1" gives the path "/a?b"
  // and the query "x=1".
  t.path = PercentDecode(t.rawPath, false);
  return t;
}

}  // namespace qel::http
