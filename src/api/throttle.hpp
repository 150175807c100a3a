// The limits of the account endpoints as the handlers meet them: the client address they count
// and the 429 answer.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "api/services.hpp"
#include "auth/account_throttle.hpp"
#include "auth/known_device.hpp"
#include "http/client_address.hpp"
#include "http/context.hpp"

namespace qel::api {

struct AccountLimits {
  explicit AccountLimits(const Services& s);

  // The key every per-address limit counts: the peer, or the forwarded client when the peer is a
  // trusted proxy, grouped as http::ClientGroup does (an IPv6 client by its /64).
  std::string clientAddress(const http::Context& c) const;

  // The device id of the request's device cookie for the account, when it carries a valid one.
  std::optional<std::string> knownDevice(const http::Context& c, std::uint64_t accountID) const;
  // Marks the browser as a known device of the account (a failure to sign is logged only).
  void rememberDevice(http::Context& c, const config::Config& cfg, std::uint64_t accountID) const;

  http::TrustedProxies proxies;
  auth::AccountThrottle throttle;
  auth::KnownDevices devices;
};

// Sets Retry-After (whole seconds) and fails with ErrTooManyAttempts, which the handler returns
// so the error boundary answers 429 with the translated message.
Failure TooManyAttempts(http::Context& c, std::chrono::seconds retryAfter);

// Counts one attempt of the flow for the request's client: fails with TooManyAttempts over the
// limit, or with the database's error when the count cannot be kept. The mark of the attempt
// counted (0 when the flow has no limit).
Task<Result<std::int64_t>> AdmitFlow(http::Context& c, AccountLimits& limits,
                                     auth::AccountFlow flow);
// Takes back the attempt of that mark when the server failed it (a busy lane): the client may
// simply try again.
Task<void> TakeBackFlow(http::Context& c, AccountLimits& limits, auth::AccountFlow flow,
                        std::int64_t mark);

}  // namespace qel::api
