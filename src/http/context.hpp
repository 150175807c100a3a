// The request context handed to every layer: the request, the response being built, one typed
// slot for the application's request locals, and next() to run the rest of the chain.
#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "core/task.hpp"
#include "http/cookie.hpp"

namespace qel::http {

class Router;

// The request as the server read it. `target` is the raw request target; `path` its
// percent-decoded path without the query.
struct Request {
  std::string method;  // upper case as sent: "GET", "POST", "FOO"
  std::string target;
  std::string path;
  std::vector<std::pair<std::string, std::string>> headers;  // names as sent
  std::string body;
  std::string remoteIp;
};

struct Response {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool sent = false;  // something was written by a handler
};

inline constexpr std::string_view kJsonContentType = "application/json; charset=utf-8";

class Context {
 public:
  Context(Request req, const Router& router);

  // --- request ---
  const Request& request() const { return req_; }
  std::string_view method() const { return req_.method; }
  std::string_view path() const { return req_.path; }
  // First value of a query parameter, percent-decoded ('+' is a space); nullopt when absent.
  std::optional<std::string> query(std::string_view key) const;
  // First header of that name (case-insensitive), "" when absent.
  std::string_view header(std::string_view name) const;
  // Cookie value by exact name; nullopt when absent.
  std::optional<std::string> cookie(std::string_view name) const;
  const std::string& body() const { return req_.body; }
  const std::string& ip() const { return req_.remoteIp; }

  // Binds the body by its content type: application/json (must be an object),
  // application/x-www-form-urlencoded and multipart/form-data (field values become JSON
  // strings; the first value of a repeated field wins). Anything else, or a malformed body,
  // is an error.
  Result<boost::json::object> bindBody() const;

  // --- response ---
  Context& status(int code);
  int status() const { return res_.status; }
  // Sets (replaces) a response header; refused when name or value holds a line break.
  bool setHeader(std::string_view name, std::string_view value);
  // Adds a response header (several Set-Cookie lines ...); same refusal rule.
  bool addHeader(std::string_view name, std::string_view value);
  void removeHeader(std::string_view name);
  std::string_view responseHeader(std::string_view name) const;
  bool setCookie(const Cookie& c);

  // Body with "application/json; charset=utf-8".
  void json(const boost::json::value& v);
  void json(int code, const boost::json::value& v);
  // An object is written as it is: passing it as a value would copy it whole first.
  void json(int code, const boost::json::object& o);
  // Body with the given content type (omitted when empty).
  void send(std::string body, std::string_view contentType = {});
  // Location header, status, empty body. Refused (500) when the location holds a line break.
  void redirect(std::string_view location, int code = 302);
  // Sends the whole file with a content type from its extension; a 404 HTTP error when the
  // file is missing or unreadable (the error handler then answers).
  Result<void> sendFile(const std::filesystem::path& file);
  // Undoes a partial answer: status 200, empty body, no Content-Type; headers set by outer
  // layers (CORS ...) stay. Used by static serving to pass a request on.
  void resetResponse();

  const Response& response() const { return res_; }
  Response& mutableResponse() { return res_; }

  // --- chain ---
  // Runs the next matching layer of the router and returns its result.
  Task<Result<void>> next();
  // Has the router's error handler answer the request with `err`.
  void handleError(const Error& err);
  // The registered path of the last route that ran ("" when none did), for bounded labels.
  std::string_view routePattern() const { return routePattern_; }

  // --- application locals ---
  // The application's values for this request (one object of type T, made empty on first use);
  // the framework never looks inside. Asking for another type replaces the slot's object.
  template <class T>
  T& locals() {
    if (auto* slot = dynamic_cast<LocalsSlot<T>*>(locals_.get())) return slot->value;
    auto fresh = std::make_unique<LocalsSlot<T>>();
    T& value = fresh->value;
    locals_ = std::move(fresh);
    return value;
  }
  // The slot's object when one of type T was made, else nullptr.
  template <class T>
  const T* findLocals() const {
    auto* slot = dynamic_cast<const LocalsSlot<T>*>(locals_.get());
    return slot ? &slot->value : nullptr;
  }

 private:
  struct LocalsBase {
    virtual ~LocalsBase() = default;
  };
  template <class T>
  struct LocalsSlot final : LocalsBase {
    T value{};
  };

  friend class Router;
  Request req_;
  Response res_;
  const Router& router_;
  std::unique_ptr<LocalsBase> locals_;
  size_t position_ = 0;  // index of the next layer to try
  std::string_view routePattern_;  // points into the router's layers, which outlive requests
  mutable std::optional<std::vector<std::pair<std::string, std::string>>> queryCache_;
  mutable std::optional<std::vector<std::pair<std::string, std::string>>> cookieCache_;
};

}  // namespace qel::http
