// The authentication cookies set after every issue of a token pair and withdrawn on sign-out
// or a failed refresh.
#pragma once

#include <string_view>

#include "config/config.hpp"
#include "core/time.hpp"
#include "http/context.hpp"

namespace qel::api {

// APP_ENVIRONMENT is exactly "production"; decides the Secure attribute of every cookie.
bool IsProductionMode(const config::Config& cfg);

// One site-wide cookie of the sign-in flow: Path=/, SameSite=Lax, Secure in production.
http::Cookie AuthCookie(const config::Config& cfg, std::string_view name, std::string_view value,
                        Time expires, bool httpOnly);

// access_token and is_authenticated live as long as the access token, refresh_token as long
// as the refresh token; refresh_token is set only when one is given.
void setAuthCookies(http::Context& c, const config::Config& cfg, std::string_view accessToken,
                    std::string_view refreshToken);
// The same three cookies, empty and expired an hour ago.
void clearAuthCookies(http::Context& c, const config::Config& cfg);

}  // namespace qel::api
