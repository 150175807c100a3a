// The JSON answer shapes of the API: the generic envelope and the error answer.
#pragma once

#include <boost/json/value.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/result.hpp"
#include "http/context.hpp"

namespace qel::api {

// Message keys handed to T_ by the services that fill envelopes.
using ResponseMessage = std::string_view;
inline constexpr ResponseMessage kMessageOk = "message_ok";
inline constexpr ResponseMessage kMessageNok = "message_nok";

// Written as {"message", "items", "count"} in that order; message only when not empty, items and
// count whenever present (a present empty list or count 0 is still written).
struct Response {
  std::string message;
  std::optional<boost::json::value> items;
  std::optional<std::int64_t> count;
  // Items already serialized (shared and never changed), written in place of `items`: large
  // cached answers are then not rebuilt for every request.
  std::shared_ptr<const std::string> itemsJson;
};

boost::json::value ToJson(const Response& r);
// The JSON text of the envelope, the same as serializing ToJson(r).
std::string Serialize(const Response& r);
// Writes the envelope as the JSON body, keeping the status Make set.
Result<void> Send(http::Context& c, const Response& r);

// Builds the envelope and sets the response status; the caller writes it with c.json(ToJson(r)).
Response Make(http::Context& c, int status, std::optional<boost::json::value> items,
              std::optional<std::int64_t> count, std::string message);

// A present copy of a value, to make `items` or `count` appear (a count of 0 that must be sent).
template <class T>
std::optional<T> GetNil(T value) {
  return std::optional<T>(std::move(value));
}

// The translation, in the request's language, of the key of the client error `err` is or wraps,
// with the particulars the error carries; "error.err_internal_server_error" for anything else.
std::string GetErrorCode(const http::Context& c, const Error& err);

// The common error answer: status GetErrorStatus(err), body {"error": GetErrorCode(c, err)}.
// Always succeeds. The error boundary (api/bind.hpp) answers every failed handler with it;
// middleware that ends the chain answers with it directly.
Result<void> RespondError(http::Context& c, const Error& err);
// The same answer with a status fixed by the handler.
Result<void> RespondError(http::Context& c, int status, const Error& err);

// A success answer {"message": T_(c, key)} with this status.
Result<void> RespondMessage(http::Context& c, int status, std::string_view key);

}  // namespace qel::api
