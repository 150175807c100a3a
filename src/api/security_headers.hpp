// The Content-Security-Policy of the back office: its pages and files run only the
// application's own scripts and styles, in no one else's frame.
#pragma once

#include <string>
#include <string_view>

#include "http/router.hpp"

namespace qel::api {

// No inline script or style, nothing from elsewhere but images; the markup preview's sandboxed
// frame inherits it.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data: https:; "
    "object-src 'none'; frame-ancestors 'none'; base-uri 'none'; form-action 'self'";

// Sets kContentSecurityPolicy on every answer; a page with a policy of its own replaces it.
http::Handler ContentSecurityPolicy();

// The Swagger page's own policy: its three pinned files from the CDN, its one inline script by
// digest, and /openapi.json.
const std::string& SwaggerPolicy();

}  // namespace qel::api
