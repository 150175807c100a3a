/*
 * Reads the request for the layers and gathers their answer in res_, which is only held in memory
 * here. Query and cookies are parsed on first use and kept, so later lookups just scan the pairs.
 * The setters for headers pass through IsSafeHeader, and the body writers json and sendFile end in
 * send, which marks the answer as sent. next and handleError hand this same context back to the
 * router, so layers share one response.
 */
#include "http/context.hpp"

#include <boost/json/serialize.hpp>

#include <fstream>
#include <iterator>
#include <system_error>

#include "core/text.hpp"
#include "http/body_binding.hpp"
#include "http/header_rules.hpp"
#include "http/mime.hpp"
#include "http/router.hpp"
#include "http/url_decode.hpp"

namespace qel::http {

Context::Context(Request req, const Router& router) : req_(std::move(req)), router_(router) {
  res_.headers.reserve(8);  // the CORS headers, a content type and a few more, in one allocation
}

std::optional<std::string> Context::query(std::string_view key) const {
  if (!queryCache_) {
    std::string_view target = req_.target;
    size_t q = target.find('?');
    std::string_view raw = q == std::string_view::npos ? std::string_view{} : target.substr(q + 1);
    // A fragment is not part of the query: "/a?x=1#y" leaves "x=1".
    if (size_t hash = raw.find('#'); hash != std::string_view::npos) raw = raw.substr(0, hash);
    queryCache_ = ParseQueryString(raw);
  }
  for (const auto& [name, value] : *queryCache_) {
    if (name == key) return value;
  }
  return std::nullopt;
}

// The view points into the request's own header strings, so it must not outlive this context.
std::string_view Context::header(std::string_view name) const {
  for (const auto& [key, value] : req_.headers) {
    if (EqualsIgnoreCase(key, name)) return value;
  }
  return {};
}

std::optional<std::string> Context::cookie(std::string_view name) const {
  if (!cookieCache_) {
    // Filled before the search, so a request without cookies also counts as parsed and is not
    // scanned again. Pairs from several Cookie headers are joined in order, and the first of a
    // name wins below.
    cookieCache_.emplace();
    for (const auto& [key, value] : req_.headers) {
      if (!EqualsIgnoreCase(key, "cookie")) continue;
      for (auto& pair : ParseCookieHeader(value)) cookieCache_->push_back(std::move(pair));
    }
  }
  for (const auto& [key, value] : *cookieCache_) {
    if (key == name) return value;
  }
  return std::nullopt;
}

Result<boost::json::object> Context::bindBody() const {
  return BindBody(header("Content-Type"), req_.body);
}

Context& Context::status(int code) {
  res_.status = code;
  return *this;
}

bool Context::setHeader(std::string_view name, std::string_view value) {
  // Checked before anything is erased: a refused value leaves the earlier header in place.
  if (!IsSafeHeader(name, value)) return false;
  std::erase_if(res_.headers, [&](const auto& h) { return EqualsIgnoreCase(h.first, name); });
  res_.headers.emplace_back(std::string(name), std::string(value));
  return true;
}

bool Context::addHeader(std::string_view name, std::string_view value) {
  if (!IsSafeHeader(name, value)) return false;
  res_.headers.emplace_back(std::string(name), std::string(value));
  return true;
}

void Context::removeHeader(std::string_view name) {
  std::erase_if(res_.headers, [&](const auto& h) { return EqualsIgnoreCase(h.first, name); });
}

std::string_view Context::responseHeader(std::string_view name) const {
  for (const auto& [key, value] : res_.headers) {
    if (EqualsIgnoreCase(key, name)) return value;
  }
  return {};
}

bool Context::setCookie(const Cookie& c) {
  auto line = FormatSetCookie(c);
  if (!line) return false;
  return addHeader("Set-Cookie", *line);
}

void Context::json(const boost::json::value& v) { send(boost::json::serialize(v), kJsonContentType); }

void Context::json(int code, const boost::json::value& v) {
  status(code);
  json(v);
}

void Context::json(int code, const boost::json::object& o) {
  status(code);
  send(boost::json::serialize(o), kJsonContentType);
}

void Context::send(std::string body, std::string_view contentType) {
  // An empty type leaves a Content-Type set earlier as it is. The status is not touched either, so
  // it can be set before or after the body.
  if (!contentType.empty()) setHeader("Content-Type", contentType);
  res_.body = std::move(body);
  res_.sent = true;
}

void Context::redirect(std::string_view location, int code) {
  res_.body.clear();
  // Set before the location is checked, so a refused redirect also counts as answered, with an
  // empty 500.
  res_.sent = true;
  if (!setHeader("Location", location)) {
    res_.status = 500;
    return;
  }
  res_.status = code;
}

Result<void> Context::sendFile(const std::filesystem::path& file) {
  auto notFound = [&] {
    return Fail(Error::Http(404, "sendfile: file " + file.string() + " not found"));
  };
  std::error_code ec;
  // The error_code overload reports a failed lookup as false instead of throwing, so a missing
  // file, a directory and a path that cannot be examined all end in the same 404.
  if (!std::filesystem::is_regular_file(file, ec)) return notFound();
  std::ifstream in(file, std::ios::binary);
  if (!in) return notFound();
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return notFound();
  send(std::move(data), ContentTypeFor(file));
  return {};
}

void Context::resetResponse() {
  res_.status = 200;
  res_.body.clear();
  res_.sent = false;
  // Left in place, it would label the body of a later send that names no type.
  removeHeader("Content-Type");
}

// The router is const and shared; how far this request has come in the chain is kept in the
// context passed to it.
Task<Result<void>> Context::next() { co_return co_await router_.runFrom(*this); }

void Context::handleError(const Error& err) { router_.errorHandler()(*this, err); }

}  // namespace qel::http
