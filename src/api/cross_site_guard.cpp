// Refuses writes that a page of another site starts in the user's browser. Cookies authenticate
// and forms are accepted, so without this a hostile page could post a form to any write (or sign
// the browser in to an account of the attacker's). Browsers say where a request comes from in
// Sec-Fetch-Site and Origin; clients that send neither (curl, other servers) carry no one's
// cookies by accident and are served as before.
#include "api/cross_site_guard.hpp"

#include <string>

#include "api/response.hpp"
#include "core/client_errors.hpp"
#include "core/text.hpp"
#include "http/origin.hpp"

namespace qel::api {
namespace {

// The one GET that spends money: a top-level navigation from any site carries Lax cookies.
constexpr std::string_view kTranslatePath =
    "/api/v1/restricted/product-description/translate-product-description";

bool changesState(std::string_view method) {
  return method != "GET" && method != "HEAD" && method != "OPTIONS";
}

}  // namespace

bool IsCrossSiteWrite(std::string_view method, std::string_view path, std::string_view fetchSite,
                      std::string_view origin, std::string_view host,
                      const std::optional<std::string>& appOrigin) {
  if (!changesState(method) && !((method == "GET" || method == "HEAD") && path == kTranslatePath)) {
    return false;
  }
  if (EqualsIgnoreCase(fetchSite, "cross-site")) return true;
  if (!EqualsIgnoreCase(fetchSite, "same-site")) return false;
  // A sibling origin of the same site (another port or subdomain) is trusted only when it is
  // the application's own; without an Origin to show it is not.
  std::optional<std::string> from = http::OriginOf(origin);
  if (!from) return true;
  if (appOrigin && *from == *appOrigin) return false;
  // The request's own host, on either scheme: a proxy in front may have ended TLS.
  std::string ownHost(host);
  return http::OriginOf("http://" + ownHost) != from && http::OriginOf("https://" + ownHost) != from;
}

http::Handler CrossSiteGuard(const config::AppConfig& app) {
  return [appOrigin = http::OriginOf(app.BaseURL)](http::Context& c) -> Task<Result<void>> {
    if (IsCrossSiteWrite(c.method(), c.path(), c.header("Sec-Fetch-Site"), c.header("Origin"),
                         c.header("Host"), appOrigin)) {
      co_return RespondError(c, ErrCrossSiteRequest);
    }
    co_return co_await c.next();
  };
}

}  // namespace qel::api
