// The Content-Security-Policy of the back office: its pages and files run only the
// application's own scripts and styles, in no one else's frame.
#pragma once

#include <string>
#include <string_view>

#include "http/router.hpp"

namespace qel::api {

// No inline script, no event handler, no <style> element, nothing from elsewhere but images.
// Style attributes stay allowed: the markup preview's sandboxed srcdoc frame inherits this
// policy and must show the shop texts' own (checked) style attributes, and the browser's XML
// parser, which checks markup as it is typed, marks its errors with them. They run no code.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; style-src-attr 'unsafe-inline'; "
    "img-src 'self' data: https:; object-src 'none'; frame-ancestors 'none'; base-uri 'none'; "
    "form-action 'self'";

// Sets kContentSecurityPolicy on every answer; a page with a policy of its own replaces it.
http::Handler ContentSecurityPolicy();

// The Swagger page's own policy: its three pinned files from the CDN, its one inline script by
// digest, and /openapi.json.
const std::string& SwaggerPolicy();

}  // namespace qel::api
