#include "api/throttle.hpp"

#include <string>
#include <vector>

#include "api/response.hpp"
#include "core/client_errors.hpp"
#include "core/log.hpp"

namespace qel::api {
namespace {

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
    : proxies(parseProxies(s.cfg.Throttle.TrustedProxies)), throttle(s.cfg.Throttle, s.db) {}

std::string AccountLimits::clientAddress(const http::Context& c) const {
  return http::ClientAddress(c.request(), proxies);
}

Result<void> RespondTooManyAttempts(http::Context& c, std::chrono::seconds retryAfter) {
  c.setHeader("Retry-After", std::to_string(std::max<std::int64_t>(1, retryAfter.count())));
  return RespondError(c, ErrTooManyAttempts);
}

bool RefusedFlow(http::Context& c, AccountLimits& limits, auth::AccountFlow flow) {
  auto admission = limits.throttle.AdmitFlow(flow, limits.clientAddress(c));
  if (!admission) {
    (void)RespondError(c, admission.error());
    return true;
  }
  if (admission->admitted) return false;
  (void)RespondTooManyAttempts(c, admission->retryAfter);
  return true;
}

}  // namespace qel::api
