/*
 * Picks a reader by the parsed media type and gives back a JSON object whichever encoding the
 * client used. A JSON body keeps its nested values and types, while form fields arrive as strings,
 * so a number sent by a form is still text. Parse failures come back as an error Result.
 */
#include "http/body_binding.hpp"

#include <boost/json/parse.hpp>

#include <deque>
#include <string>

#include "http/media_type.hpp"
#include "http/multipart.hpp"
#include "http/url_decode.hpp"

namespace qel::http {
namespace {

bool isJsonType(std::string_view type) {
  if (type == "application/json") return true;
  // Vendor types such as application/vnd.api+json carry JSON too.
  return type.starts_with("application/") && type.ends_with("+json");
}

Result<boost::json::object> bindJson(std::string_view body) {
  boost::system::error_code ec;
  boost::json::value v = boost::json::parse(body, ec);
  if (ec) return Fail(Error("invalid JSON body: " + ec.message()));
  if (!v.is_object()) return Fail(Error("JSON body is not an object"));
  // as_object() is a reference into the local v; without the move the whole tree would be copied.
  return std::move(v.as_object());
}

Result<boost::json::object> bindUrlEncoded(std::string_view body) {
  boost::json::object out;
  for (auto& [name, value] : ParseQueryString(body)) {
    // Assigning through operator[] would overwrite, so the check keeps the first value: a=1&a=2
    // gives "1" for a.
    if (!out.contains(name)) out[name] = value;
  }
  return out;
}

Result<boost::json::object> bindMultipart(const MediaType& mt, std::string_view body) {
  std::deque<std::string> storage;
  QEL_TRY(auto parts, ParseMultipart(body, mt.param("boundary"), storage));
  boost::json::object out;
  for (const FormPart& part : parts) {
    if (part.filename) continue;
    // The assignment copies the text, so the result doesn't depend on parts or storage, which end
    // with this function.
    if (!out.contains(part.name)) out[part.name] = part.data;
  }
  return out;
}

}  // namespace

Result<boost::json::object> BindBody(std::string_view contentType, std::string_view body) {
  auto mt = ParseMediaType(contentType);
  if (!mt) return Fail(Error("missing or malformed Content-Type"));
  if (isJsonType(mt->type)) return bindJson(body);
  if (mt->type == "application/x-www-form-urlencoded") return bindUrlEncoded(body);
  if (mt->type == "multipart/form-data") return bindMultipart(*mt, body);
  return Fail(Error("unsupported Content-Type " + mt->type));
}

}  // namespace qel::http
