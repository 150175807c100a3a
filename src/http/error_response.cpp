/*
 * Builds a complete JSON error answer without a Context; the serializer escapes quotes and control
 * characters in the text.
 */
#include "http/error_response.hpp"

#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>
#include <string>

namespace qel::http {

Response ErrorResponse(int status, std::string_view text) {
  Response r;
  r.status = status;
  r.headers.emplace_back("Content-Type", std::string(kJsonContentType));
  r.body = boost::json::serialize(boost::json::object{{"error", text}});
  return r;
}

}  // namespace qel::http
