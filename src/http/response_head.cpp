#include "http/response_head.hpp"

#include <boost/beast/http/status.hpp>

#include <string_view>

namespace qel::http {
namespace {

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool safeHeader(std::string_view name, std::string_view value) {
  if (name.empty()) return false;
  for (unsigned char ch : name) {
    if (ch <= 0x20 || ch >= 0x7f || ch == ':') return false;
  }
  for (unsigned char ch : value) {
    if (ch == '\r' || ch == '\n' || ch == '\0') return false;
  }
  return true;
}

}  // namespace

std::string ResponseHead(const Response& res, bool keepAlive, bool http10Client) {
  int status = res.status >= 100 && res.status <= 999 ? res.status : 500;
  std::string out;
  out.reserve(256);
  out += "HTTP/1.1 ";
  out += std::to_string(status);
  out += ' ';
  out += boost::beast::http::obsolete_reason(static_cast<boost::beast::http::status>(status));
  out += "\r\n";
  bool hasLength = false;
  for (const auto& [name, value] : res.headers) {
    if (!safeHeader(name, value)) continue;
    if (equalsIgnoreCase(name, "Connection")) continue;  // the server decides
    if (equalsIgnoreCase(name, "Content-Length")) hasLength = true;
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
