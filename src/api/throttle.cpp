/*
 * Ties the account limits to a request: it works out the client key that attempts count under,
 * reads and sets the device cookie, and turns a refusal into an error with a wait time. AdmitFlow
 * and TakeBackFlow both derive that key through clientAddress, so an attempt is taken back under
 * the key it was counted under.
 */
#include "api/throttle.hpp"

#include <string>
#include <vector>

#include "api/auth_cookies.hpp"
#include "core/client_errors.hpp"
#include "core/log.hpp"

namespace qel::api {
namespace {

// Where the routes mount the sign-in (server.cpp, auth_routes.cpp).
constexpr std::string_view kSignInPath = "/api/v1/public/auth/login";

// A refused entry is logged and startup goes on; that proxy is then not trusted, so requests
// through it count under the proxy's own address.
http::TrustedProxies parseProxies(const std::vector<std::string>& entries) {
  std::vector<std::string> refused;
  http::TrustedProxies proxies = http::TrustedProxies::Parse(entries, &refused);
  for (const std::string& e : refused) {
    log::Error("THROTTLE_TRUSTED_PROXIES: not an address or CIDR block, ignored", {{"entry", e}});
  }
  return proxies;
}

}  // namespace

AccountLimits::AccountLimits(const Services& s)
    : proxies(parseProxies(s.cfg.Throttle.TrustedProxies)),
      throttle(s.cfg.Throttle, s.db),
      devices(s.cfg.Auth.JWTSecret) {}

std::string AccountLimits::clientAddress(const http::Context& c) const {
  return http::ClientGroup(http::ClientAddress(c.request(), proxies));
}

std::optional<std::string> AccountLimits::knownDevice(const http::Context& c,
                                                      std::uint64_t accountID) const {
  // The name depends on the account, so one browser can hold a device cookie for each account that
  // signs in on it.
  std::optional<std::string> value = c.cookie(auth::KnownDevices::CookieName(accountID));
  if (!value) return std::nullopt;
  return devices.Recognise(accountID, *value);
}

// Sent only to the sign-in, HttpOnly: no script and no other endpoint ever sees it.
void AccountLimits::rememberDevice(http::Context& c, const config::Config& cfg,
                                   std::uint64_t accountID) const {
  // Login calls this once the tokens exist, so a failure here must not undo the sign-in.
  Result<std::string> value = devices.Issue(accountID);
  if (!value) {
    log::Error("device cookie not issued", {{"error", value.error().text()}});
    return;
  }
  http::Cookie cookie = AuthCookie(cfg, auth::KnownDevices::CookieName(accountID), *value,
                                   SystemNow() + auth::KnownDevices::kLifetime, true);
  // Must stay a prefix of the mounted login path, or browsers stop sending the cookie and
  // knownDevice finds nothing.
  cookie.path = std::string(kSignInPath);
  c.setCookie(cookie);
}

Failure TooManyAttempts(http::Context& c, std::chrono::seconds retryAfter) {
  // A wait of 0 seconds is sent as 1, and 90 stays 90.
  c.setHeader("Retry-After", std::to_string(std::max<std::int64_t>(1, retryAfter.count())));
  return Fail(ErrTooManyAttempts);
}

Task<Result<std::int64_t>> AdmitFlow(http::Context& c, AccountLimits& limits,
                                     auth::AccountFlow flow) {
  // A throttle error returns here, so it is not reported as too many attempts.
  QEL_CO_TRY(auto admission, co_await limits.throttle.AdmitFlow(flow, limits.clientAddress(c)));
  if (!admission.admitted) co_return TooManyAttempts(c, admission.retryAfter);
  co_return admission.mark;
}

Task<void> TakeBackFlow(http::Context& c, AccountLimits& limits, auth::AccountFlow flow,
                        std::int64_t mark) {
  co_await limits.throttle.ForgetFlow(flow, limits.clientAddress(c), mark);
}

}  // namespace qel::api
