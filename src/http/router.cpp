/*
 * Keeps middleware and routes in one vector and walks it by an index held in the Context. dispatch
 * resets the index; runFrom finds the next matching layer and moves the index past it before
 * running the handler, so registration order is precedence. When the walk runs out, unanswered
 * scans the routes again to choose between 404 and 405.
 */
#include "http/router.hpp"

#include <boost/json/object.hpp>

#include <algorithm>

namespace qel::http {
namespace {

// "/api//" becomes "/api", and "/" becomes empty, which underPrefix takes as covering every path.
std::string trimTrailingSlash(std::string prefix) {
  while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
  if (prefix == "/") prefix.clear();
  return prefix;
}

// A prefix covers itself and what lies below it at a segment boundary.
bool underPrefix(std::string_view path, std::string_view prefix) {
  if (prefix.empty()) return true;
  if (!path.starts_with(prefix)) return false;
  // "/api" covers "/api" and "/api/x" but not "/apix". The size test comes first because indexing
  // at the end of a string_view is out of range.
  return path.size() == prefix.size() || path[prefix.size()] == '/';
}

// "/a/*" matches "/a" and everything below it; another "x*" matches any rest; else exact.
bool pathMatches(std::string_view route, std::string_view path) {
  if (route.ends_with("/*")) return underPrefix(path, route.substr(0, route.size() - 2));
  if (route.ends_with('*')) return path.starts_with(route.substr(0, route.size() - 1));
  return route == path;
}

bool methodMatches(std::string_view route, std::string_view method) {
  return route == method || (route == "GET" && method == "HEAD");
}

bool matches(const Router::Layer& layer, std::string_view method, std::string_view path) {
  if (layer.kind == Router::Layer::Kind::kMiddleware) return underPrefix(path, layer.path);
  return methodMatches(layer.method, method) && pathMatches(layer.path, path);
}

}  // namespace

void DefaultErrorHandler(Context& c, const Error& err) {
  int status = err.http_status() != 0 ? err.http_status() : 500;
  c.json(status, boost::json::object{{"error", err.text()}});
}

Handler Immediate(ImmediateHandler h) {
  return [h = std::move(h)](Context& c) -> Task<Result<void>> { co_return h(c); };
}

void Router::use(Handler h) { use(std::string(), std::move(h)); }

void Router::use(std::string prefix, Handler h) {
  layers_.push_back({Layer::Kind::kMiddleware, "", trimTrailingSlash(std::move(prefix)),
                     std::move(h)});
}

void Router::add(std::string method, std::string path, Handler h) {
  if (path.empty()) path = "/";
  layers_.push_back({Layer::Kind::kRoute, std::move(method), std::move(path), std::move(h)});
}

Group Router::group(std::string prefix) { return Group(*this, trimTrailingSlash(std::move(prefix))); }

Task<Result<void>> Router::dispatch(Context& c) const {
  c.position_ = 0;
  co_return co_await runFrom(c);
}

Task<Result<void>> Router::runFrom(Context& c) const {
  std::string_view method = c.method();
  std::string_view path = c.path();
  for (size_t i = c.position_; i < layers_.size(); ++i) {
    if (!matches(layers_[i], method, path)) continue;
    // Set before the handler runs: a handler that passes the request on resumes from here, and
    // with the old index it would match itself again.
    c.position_ = i + 1;
    // Middleware leaves the pattern alone; if a route passes on to a later one, the later pattern
    // replaces it.
    if (layers_[i].kind == Layer::Kind::kRoute) c.routePattern_ = layers_[i].path;
    co_return co_await layers_[i].handler(c);
  }
  c.position_ = layers_.size();
  co_return Fail(unanswered(c));
}

// The stack is exhausted: 405 when only routes of other methods know the path, else 404.
Error Router::unanswered(Context& c) const {
  std::vector<std::string> allowed;
  auto allow = [&](const std::string& m) {
    if (std::find(allowed.begin(), allowed.end(), m) == allowed.end()) allowed.push_back(m);
  };
  // True when a route for this method did match but passed the request on; the method is then not
  // at fault, so the answer is 404.
  bool ownMethod = false;
  for (const Layer& layer : layers_) {
    if (layer.kind != Layer::Kind::kRoute || !pathMatches(layer.path, c.path())) continue;
    if (methodMatches(layer.method, c.method())) ownMethod = true;
    allow(layer.method);
    // A POST to a path that has just a GET route is told "GET, HEAD", in line with methodMatches.
    if (layer.method == "GET") allow("HEAD");
  }
  std::string_view target = c.request().target;
  // Without a '?', find gives npos and the whole target is kept.
  std::string_view rawPath = target.substr(0, target.find('?'));
  if (ownMethod || allowed.empty()) {
    return Error::Http(404, "Cannot " + std::string(c.method()) + " " + std::string(rawPath));
  }
  std::string header;
  for (const std::string& m : allowed) {
    if (!header.empty()) header += ", ";
    header += m;
  }
  c.setHeader("Allow", header);
  return Error::Http(405, "Method Not Allowed");
}

std::vector<std::pair<std::string, std::string>> Router::routes() const {
  std::vector<std::pair<std::string, std::string>> out;
  for (const Layer& layer : layers_) {
    if (layer.kind == Layer::Kind::kRoute) out.emplace_back(layer.method, layer.path);
  }
  return out;
}

}  // namespace qel::http
