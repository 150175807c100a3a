// Reading a request body into a JSON object by its content type, so handlers bind one shape.
#pragma once

#include <boost/json/object.hpp>

#include <string_view>

#include "core/result.hpp"

namespace qel::http {

// application/json and application/<vendor>+json: the body must be a JSON object.
// application/x-www-form-urlencoded and multipart/form-data: each field becomes a string
// member; the first value of a repeated field wins; file parts are left out.
// A missing or other content type, or a body that does not parse, is an error.
Result<boost::json::object> BindBody(std::string_view contentType, std::string_view body);

}  // namespace qel::http
