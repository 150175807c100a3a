#include "http/response_head.hpp"

#include <boost/beast/http/status.hpp>

#include <string_view>

#include "core/text.hpp"
#include "http/header_rules.hpp"

namespace qel::http {

std::string ResponseHead(const Response& res, bool keepAlive, bool http10Client) {
  int status = res.status >= 100 && res.status <= 999 ? res.status : 500;
  std::string out;
  out.reserve(256);
  out += "HTTP/1.1 ";
  out += std::to_string(status);
  out += ' ';
  out += boost::beast::http::obsolete_reason(static_cast<boost::beast::http::status>(status));
  out += "\r\n";
  // Every answer, the framework's own refusals too: no content sniffing (a JSON answer is never
  // run as a script or page), and no address of ours in another site's Referer.
  out += "X-Content-Type-Options: nosniff\r\nReferrer-Policy: same-origin\r\n";
  bool hasLength = false;
  for (const auto& [name, value] : res.headers) {
    if (!IsSafeHeader(name, value)) continue;
    if (EqualsIgnoreCase(name, "Connection")) continue;  // the server decides
    if (EqualsIgnoreCase(name, "X-Content-Type-Options") ||
        EqualsIgnoreCase(name, "Referrer-Policy")) {
      continue;  // the same on every answer, above
    }
    if (EqualsIgnoreCase(name, "Content-Length")) hasLength = true;
    out += name;
    out += ": ";
    out += value;
    out += "\r\n";
  }
  bool bodyless = status < 200 || status == 204 || status == 304;
  if (!hasLength && !bodyless) {
    out += "Content-Length: ";
    out += std::to_string(res.body.size());
    out += "\r\n";
  }
  if (!keepAlive) {
    out += "Connection: close\r\n";
  } else if (http10Client) {
    out += "Connection: keep-alive\r\n";
  }
  out += "\r\n";
  return out;
}

}  // namespace qel::http
