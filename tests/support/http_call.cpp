/*
 * Builds requests in memory, runs them through a router without a socket and picks the responses
 * apart for checks. Req collects the parts through chained setters, and build() adds what depends
 * on the whole: path, Cookie line and Content-Length. CallRouter then drives the handler to its
 * end and returns the response.
 */
#include "support/http_call.hpp"

#include <boost/json/parse.hpp>

#include <cctype>

#include "core/text.hpp"
#include "http/handle.hpp"
#include "http/target.hpp"

namespace qel::test {
namespace {

// Encodes byte by byte: "a b&c" becomes "a+b%26c". The unsigned type keeps bytes above 127 valid
// for isalnum and keeps the kHex index within 0 to 15.
std::string formEncode(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char ch : s) {
    if (std::isalnum(ch) || ch == '-' || ch == '_' || ch == '.' || ch == '~') {
      out += static_cast<char>(ch);
    } else if (ch == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[ch >> 4];
      out += kHex[ch & 0xf];
    }
  }
  return out;
}

}  // namespace

Req::Req(std::string method, std::string target) {
  req_.method = std::move(method);
  req_.target = std::move(target);
  req_.remoteIp = "127.0.0.1";
}

Req& Req::header(std::string name, std::string value) {
  req_.headers.emplace_back(std::move(name), std::move(value));
  return *this;
}

Req& Req::cookie(std::string name, std::string value) {
  cookies_.emplace_back(std::move(name), std::move(value));
  return *this;
}

Req& Req::body(std::string body, std::string contentType) {
  req_.body = std::move(body);
  // With no content type given, no header is added.
  if (!contentType.empty()) header("Content-Type", std::move(contentType));
  return *this;
}

Req& Req::json(std::string text) { return body(std::move(text), "application/json"); }

// Keeps the order of the fields and allows repeated names: {"a","1"}, {"b","x y"} gives
// "a=1&b=x+y".
Req& Req::form(std::initializer_list<std::pair<std::string, std::string>> fields) {
  std::string out;
  for (const auto& [name, value] : fields) {
    if (!out.empty()) out += '&';
    out += formEncode(name) + "=" + formEncode(value);
  }
  return body(std::move(out), "application/x-www-form-urlencoded");
}

Req& Req::ip(std::string remoteIp) {
  req_.remoteIp = std::move(remoteIp);
  return *this;
}

// Works on a copy, so a builder can be built more than once without piling up Cookie or
// Content-Length headers.
http::Request Req::build() const {
  http::Request r = req_;
  if (auto t = http::ParseTarget(r.target)) r.path = t->path;
  if (!cookies_.empty()) {
    std::string line;
    for (const auto& [name, value] : cookies_) {
      if (!line.empty()) line += "; ";
      line += name + "=" + value;
    }
    r.headers.emplace_back("Cookie", std::move(line));
  }
  // An empty body gets no Content-Length header.
  if (!r.body.empty()) r.headers.emplace_back("Content-Length", std::to_string(r.body.size()));
  return r;
}

http::Response CallRouter(const http::Router& router, const http::ErrorHandler& onError,
                          http::Request req) {
  return RunSync(http::HandleRequest(router, onError, std::move(req)));
}

http::Response CallRouter(const http::Router& router, http::Request req) {
  return RunSync(http::HandleRequest(router, std::move(req)));
}

std::string Header(const http::Response& res, std::string_view name) {
  for (const auto& [key, value] : res.headers) {
    if (ToLower(key) == ToLower(name)) return value;
  }
  return {};
}

std::vector<std::string> Headers(const http::Response& res, std::string_view name) {
  std::vector<std::string> out;
  for (const auto& [key, value] : res.headers) {
    if (ToLower(key) == ToLower(name)) out.push_back(value);
  }
  return out;
}

// The error-code overload keeps bad JSON from throwing. A body that is the literal null gives the
// same result as a failed parse.
boost::json::value JsonBody(const http::Response& res) {
  boost::system::error_code ec;
  boost::json::value v = boost::json::parse(res.body, ec);
  if (ec) return nullptr;
  return v;
}

std::string SetCookieLine(const http::Response& res, std::string_view cookieName) {
  // The "=" keeps "sid" from matching a cookie named "sid2". The cookie name is case-sensitive,
  // unlike the header name.
  std::string prefix = std::string(cookieName) + "=";
  for (const std::string& line : Headers(res, "Set-Cookie")) {
    if (line.starts_with(prefix)) return line;
  }
  return {};
}

}  // namespace qel::test
