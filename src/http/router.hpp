// The router: one ordered stack of layers (middleware and routes), tried first match first.
// A layer that calls Context::next() passes the request on; one that does not ends the chain.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "core/task.hpp"
#include "http/context.hpp"

namespace qel::http {

// Every layer is a coroutine on the I/O thread of its connection: it awaits what is slow.
using Handler = std::function<Task<Result<void>>(Context&)>;
// A layer that neither waits nor passes the request on (a fixed answer, a test's route).
using ImmediateHandler = std::function<Result<void>(Context&)>;
Handler Immediate(ImmediateHandler h);
// Answers a request whose chain returned an error (the system's error handler).
using ErrorHandler = std::function<void(Context&, const Error&)>;

class Group;

// Status of an unwrapped HTTP error or 500; body {"error": text}.
void DefaultErrorHandler(Context& c, const Error& err);

class Router {
 public:
  // Middleware for every method and path.
  void use(Handler h);
  void use(ImmediateHandler h) { use(Immediate(std::move(h))); }
  // Middleware for every method under a path prefix ("/api/v1/restricted" matches itself and
  // everything below "/api/v1/restricted/").
  void use(std::string prefix, Handler h);
  // Routes. A path ending in "*" matches any rest of the path ("/*", "/swagger/assets*").
  // GET routes also answer HEAD (same status and headers, no body).
  void add(std::string method, std::string path, Handler h);
  void add(std::string method, std::string path, ImmediateHandler h) {
    add(std::move(method), std::move(path), Immediate(std::move(h)));
  }
  template <class H>
  void get(std::string path, H h) {
    add("GET", std::move(path), std::move(h));
  }
  template <class H>
  void post(std::string path, H h) {
    add("POST", std::move(path), std::move(h));
  }
  // A group registers into this same stack under a path prefix.
  Group group(std::string prefix);

  // Runs the chain for the context from the first layer. When no layer answers: 405 with
  // Allow when a route of another method matches the path, else 404 (both as HTTP errors).
  Task<Result<void>> dispatch(Context& c) const;
  // The error handler that answers a chain's error (default: status of an HTTP error or 500,
  // {"error": text}).
  void setErrorHandler(ErrorHandler h) { errorHandler_ = std::move(h); }
  const ErrorHandler& errorHandler() const { return errorHandler_; }
  // The (method, path) of every registered route, in order (for the OpenAPI check).
  std::vector<std::pair<std::string, std::string>> routes() const;

  struct Layer {
    enum class Kind { kMiddleware, kRoute } kind;
    std::string method;  // empty for middleware
    std::string path;    // prefix (middleware) or route path
    Handler handler;
  };

 private:
  friend class Context;
  Task<Result<void>> runFrom(Context& c) const;
  Error unanswered(Context& c) const;  // sets Allow for a 405
  std::vector<Layer> layers_;
  ErrorHandler errorHandler_ = DefaultErrorHandler;
};

class Group {
 public:
  Group(Router& router, std::string prefix) : router_(router), prefix_(std::move(prefix)) {}
  void use(Handler h) { router_.use(prefix_, std::move(h)); }
  void use(ImmediateHandler h) { router_.use(prefix_, Immediate(std::move(h))); }
  // "" means the group's own path.
  template <class H>
  void add(std::string method, std::string path, H h) {
    router_.add(std::move(method), prefix_ + path, std::move(h));
  }
  template <class H>
  void get(std::string path, H h) {
    add("GET", std::move(path), std::move(h));
  }
  template <class H>
  void post(std::string path, H h) {
    add("POST", std::move(path), std::move(h));
  }
  Group group(std::string prefix) { return Group(router_, prefix_ + prefix); }
  const std::string& prefix() const { return prefix_; }
  Router& router() { return router_; }

 private:
  Router& router_;
  std::string prefix_;
};

}  // namespace qel::http
