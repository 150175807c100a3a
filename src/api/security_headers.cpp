#include "api/security_headers.hpp"

#include "api/general_routes.hpp"
#include "auth/crypto.hpp"

namespace qel::api {
namespace {

constexpr std::string_view kSwaggerCdn = "https://unpkg.com/swagger-ui-dist@5.11.0/";

// The body of the page's last <script> element, the one without a src.
std::string_view inlineScript(std::string_view page) {
  constexpr std::string_view kOpen = "<script>";
  size_t open = page.rfind(kOpen);
  if (open == std::string_view::npos) return {};
  size_t start = open + kOpen.size();
  size_t close = page.find("</script>", start);
  return page.substr(start, close == std::string_view::npos ? 0 : close - start);
}

}  // namespace

http::Handler ContentSecurityPolicy() {
  return [](http::Context& c) -> Task<Result<void>> {
    c.setHeader("Content-Security-Policy", kContentSecurityPolicy);
    co_return co_await c.next();
  };
}

const std::string& SwaggerPolicy() {
  // Swagger UI sets style attributes and inline styles of its own: styles stay open on this
  // one page, scripts do not.
  static const std::string policy =
      "default-src 'none'; script-src " + std::string(kSwaggerCdn) + " 'sha256-" +
      auth::Sha256Base64(inlineScript(kSwaggerHTML)) + "'; style-src " + std::string(kSwaggerCdn) +
      " 'unsafe-inline'; img-src 'self' data: https:; connect-src 'self'; "
      "frame-ancestors 'none'; base-uri 'none'; form-action 'self'";
  return policy;
}

}  // namespace qel::api
