#include "http/origin.hpp"

#include "core/text.hpp"

namespace qel::http {

std::optional<std::string> OriginOf(std::string_view url) {
  std::size_t sep = url.find("://");
  if (sep == std::string_view::npos) return std::nullopt;
  std::string scheme = ToLower(url.substr(0, sep));
  if (scheme != "http" && scheme != "https") return std::nullopt;
  std::string_view rest = url.substr(sep + 3);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  // User information has no place in an origin, and a browser never sends one.
  if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;
  std::string host = ToLower(authority);
  const std::string_view defaultPort = scheme == "https" ? ":443" : ":80";
  // "[::1]:80" and "host:80" lose the default port; "[::1]" keeps its brackets.
  if (host.size() > defaultPort.size() && host.ends_with(defaultPort)) {
    host.resize(host.size() - defaultPort.size());
  }
  return scheme + "://" + host;
}

}  // namespace qel::http
