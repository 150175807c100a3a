// The fixed texts behind the general routes: the embedded OpenAPI document and the Swagger page.
#pragma once

#include <string_view>

namespace qel::api {

// app/api/openapi.json, compiled in by cmake/embed.cmake.
extern const std::string_view kOpenApiDocument;
// The documentation page: Swagger UI 5.11.0 from the CDN, reading /openapi.json.
extern const std::string_view kSwaggerHTML;

}  // namespace qel::api
