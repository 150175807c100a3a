// The refusal of state-changing requests that another site's page started in the browser.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "config/config.hpp"
#include "http/router.hpp"

namespace qel::api {

// Whether a request is a write (any method but GET, HEAD and OPTIONS, or the translation GET)
// that the browser says comes from another site: Sec-Fetch-Site "cross-site", or "same-site"
// with an Origin that is neither the application's (`appOrigin`, from APP_BASE_URL) nor the
// request's own host. Without Sec-Fetch-Site, never.
bool IsCrossSiteWrite(std::string_view method, std::string_view path, std::string_view fetchSite,
                      std::string_view origin, std::string_view host,
                      const std::optional<std::string>& appOrigin);

// Answers such a request 403 (error.err_cross_site_request) before any route sees it.
http::Handler CrossSiteGuard(const config::AppConfig& app);

}  // namespace qel::api
