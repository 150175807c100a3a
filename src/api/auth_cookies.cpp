/*
 * Builds the sign-in cookies, sets them when tokens are issued and withdraws them again. Setting
 * and clearing both go through AuthCookie, so a cookie is cleared with the same name and path it
 * was set with; a browser would otherwise keep the old one. Lifetimes and the Secure attribute
 * come from the configuration.
 */
#include "api/auth_cookies.hpp"

#include <chrono>
#include <string>

#include "auth/lifetime.hpp"
#include "core/time.hpp"

namespace qel::api {

http::Cookie AuthCookie(const config::Config& cfg, std::string_view name, std::string_view value,
                        Time expires, bool httpOnly) {
  http::Cookie c;
  c.name = std::string(name);
  c.value = std::string(value);
  c.path = "/";
  c.expires = expires;
  c.httpOnly = httpOnly;
  c.secure = IsProductionMode(cfg);
  c.sameSite = "Lax";
  return c;
}

bool IsProductionMode(const config::Config& cfg) { return cfg.App.Environment == "production"; }

void setAuthCookies(http::Context& c, const config::Config& cfg, std::string_view accessToken,
                    std::string_view refreshToken) {
  // Read once, so access_token and is_authenticated expire at the same instant.
  Time now = SystemNow();
  Time accessExpires = now + auth::Lifetime(cfg.Auth.JWTExpiration);
  c.setCookie(AuthCookie(cfg, "access_token", accessToken, accessExpires, true));
  // Without a new refresh token, the cookie the browser already holds is left as it is.
  if (!refreshToken.empty()) {
    Time refreshExpires = now + auth::Lifetime(cfg.Auth.RefreshExpiration);
    c.setCookie(AuthCookie(cfg, "refresh_token", refreshToken, refreshExpires, true));
  }
  // Readable by the front-end's scripts, so it can tell that a session exists.
  c.setCookie(AuthCookie(cfg, "is_authenticated", "1", accessExpires, false));
}

void clearAuthCookies(http::Context& c, const config::Config& cfg) {
  Time past = SystemNow() - std::chrono::hours(1);
  c.setCookie(AuthCookie(cfg, "access_token", "", past, true));
  c.setCookie(AuthCookie(cfg, "refresh_token", "", past, true));
  c.setCookie(AuthCookie(cfg, "is_authenticated", "", past, false));
}

}  // namespace qel::api
