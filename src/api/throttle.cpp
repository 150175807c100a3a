#include "api/throttle.hpp"

#include <string>
#include <vector>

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
  return http::ClientGroup(http::ClientAddress(c.request(), proxies));
}

Failure TooManyAttempts(http::Context& c, std::chrono::seconds retryAfter) {
  c.setHeader("Retry-After", std::to_string(std::max<std::int64_t>(1, retryAfter.count())));
  return Fail(ErrTooManyAttempts);
}

Task<Result<std::int64_t>> AdmitFlow(http::Context& c, AccountLimits& limits,
                                     auth::AccountFlow flow) {
  QEL_CO_TRY(auto admission, co_await limits.throttle.AdmitFlow(flow, limits.clientAddress(c)));
  if (!admission.admitted) co_return TooManyAttempts(c, admission.retryAfter);
  co_return admission.mark;
}

Task<void> TakeBackFlow(http::Context& c, AccountLimits& limits, auth::AccountFlow flow,
                        std::int64_t mark) {
  co_await limits.throttle.ForgetFlow(flow, limits.clientAddress(c), mark);
}

}  // namespace qel::api
