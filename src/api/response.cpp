#include "api/response.hpp"

#include <boost/json/object.hpp>

#include "api/translate.hpp"
#include "core/client_errors.hpp"

namespace qel::api {

boost::json::value ToJson(const Response& r) {
  boost::json::object o;
  if (!r.message.empty()) o["message"] = r.message;
  if (r.items) o["items"] = *r.items;
  if (r.count) o["count"] = *r.count;
  return o;
}

Response Make(http::Context& c, int status, std::optional<boost::json::value> items,
              std::optional<std::int64_t> count, std::string message) {
  c.status(status);
  return Response{std::move(message), std::move(items), count};
}

std::string GetErrorCode(const http::Context& c, const Error& err) {
  const ErrorValue* v = FindClientError(err);
  return T_(c, v ? v->key : kInternalServerErrorKey);
}

Result<void> RespondError(http::Context& c, const Error& err) {
  return RespondError(c, GetErrorStatus(err), err);
}

Result<void> RespondError(http::Context& c, int status, const Error& err) {
  boost::json::object body;
  body["error"] = GetErrorCode(c, err);
  c.json(status, body);
  return {};
}

}  // namespace qel::api
