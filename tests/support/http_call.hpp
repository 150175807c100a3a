// In-process requests: run a request through a Router exactly as the server would (dispatch,
// error handler, HEAD stripping), with a small builder for requests.
#pragma once

#include <boost/json/value.hpp>

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/context.hpp"
#include "http/router.hpp"

namespace qel::test {

// Req("POST", "/api/v1/x?a=1").header("Accept-Language", "en").json(R"({"k":1})")
class Req {
 public:
  Req(std::string method, std::string target);
  Req& header(std::string name, std::string value);
  Req& cookie(std::string name, std::string value);  // joined into one Cookie header
  Req& body(std::string body, std::string contentType = {});
  Req& json(std::string text);  // application/json
  Req& form(std::initializer_list<std::pair<std::string, std::string>> fields);  // urlencoded
  Req& ip(std::string remoteIp);
  http::Request build() const;
  operator http::Request() const { return build(); }  // NOLINT: builders convert freely

 private:
  http::Request req_;
  std::vector<std::pair<std::string, std::string>> cookies_;
};

// Runs the request as the server does, with the given error handler or the router's own.
http::Response CallRouter(const http::Router& router, const http::ErrorHandler& onError,
                          http::Request req);
http::Response CallRouter(const http::Router& router, http::Request req);

// Response helpers: first header value (case-insensitive, "" when absent), all values of a
// header (Set-Cookie), the body parsed as JSON (null when it is not JSON).
std::string Header(const http::Response& res, std::string_view name);
std::vector<std::string> Headers(const http::Response& res, std::string_view name);
boost::json::value JsonBody(const http::Response& res);
// One Set-Cookie line of that cookie name, "" when none.
std::string SetCookieLine(const http::Response& res, std::string_view cookieName);

}  // namespace qel::test
