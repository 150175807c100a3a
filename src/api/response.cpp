/*
 * Builds the JSON answers of the API and turns errors into translated messages. A normal answer
 * goes through Make, which sets the status on the context, and then Send, which writes the body.
 * The envelope exists in two forms, a JSON tree and directly written text, which must keep the
 * same members and the same precedence.
 */
#include "api/response.hpp"

#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <string>
#include <vector>

#include "api/translate.hpp"
#include "core/client_errors.hpp"

namespace qel::api {

// Ready-made itemsJson wins over items when both are set. It is parsed here, so text that is not
// valid JSON throws.
boost::json::value ToJson(const Response& r) {
  boost::json::object o;
  if (!r.message.empty()) o["message"] = r.message;
  if (r.itemsJson) {
    o["items"] = boost::json::parse(*r.itemsJson);
  } else if (r.items) {
    o["items"] = *r.items;
  }
  if (r.count) o["count"] = *r.count;
  return o;
}

// Written member by member, so the items are serialized where they are instead of being copied
// into an envelope object first.
std::string Serialize(const Response& r) {
  std::string out = "{";
  // A comma is needed only once something follows the opening brace: a lone count gives
  // {"count":3}, a message before it gives {"message":"ok","count":3}.
  auto member = [&out](std::string_view name) {
    if (out.size() > 1) out += ',';
    out += '"';
    out += name;
    out += "\":";
  };
  if (!r.message.empty()) {
    member("message");
    out += boost::json::serialize(boost::json::string_view(r.message));
  }
  if (r.itemsJson) {
    member("items");
    // Copied in unchecked and unescaped, so it must already be one complete JSON value.
    out += *r.itemsJson;
  } else if (r.items) {
    member("items");
    out += boost::json::serialize(*r.items);
  }
  if (r.count) {
    member("count");
    out += std::to_string(*r.count);
  }
  out += '}';
  return out;
}

Result<void> Send(http::Context& c, const Response& r) {
  c.send(Serialize(r), http::kJsonContentType);
  return {};
}

Response Make(http::Context& c, int status, std::optional<boost::json::value> items,
              std::optional<std::int64_t> count, std::string message) {
  // Takes effect on the context at once; the Response does not carry the status.
  c.status(status);
  return Response{std::move(message), std::move(items), count};
}

std::string GetErrorCode(const http::Context& c, const Error& err) {
  const ErrorValue* v = FindClientError(err);
  // An error with no client-facing entry gets the general message, so its own text stays out of
  // the answer.
  if (v == nullptr) return T_(c, kInternalServerErrorKey);
  std::vector<i18n::FormatArg> params;
  // The arguments fit the message only if the error itself is the entry found; otherwise the text
  // is translated without them.
  if (err.identity() == v) params.assign(err.args().begin(), err.args().end());
  return T_(c, v->key, params);
}

Result<void> RespondError(http::Context& c, const Error& err) {
  return RespondError(c, GetErrorStatus(err), err);
}

Result<void> RespondError(http::Context& c, int status, const Error& err) {
  // A full lane frees up within moments: the client may come back shortly.
  if (err.is(ErrServerBusy) && c.responseHeader("Retry-After").empty()) {
    // A value set earlier by a handler is kept.
    c.setHeader("Retry-After", "1");
  }
  boost::json::object body;
  body["error"] = GetErrorCode(c, err);
  c.json(status, body);
  return {};
}

Result<void> RespondMessage(http::Context& c, int status, std::string_view key) {
  boost::json::object body;
  body["message"] = T_(c, key);
  c.json(status, body);
  return {};
}

}  // namespace qel::api
