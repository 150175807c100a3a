// Token lifetimes from the configuration, kept inside what a time point can hold.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace qel::auth {

// AUTH_JWT_EXPIRATION / AUTH_REFRESH_EXPIRATION seconds, clamped to ±100 years so that adding
// them to "now" can never overflow, whatever the environment holds.
inline std::chrono::seconds Lifetime(std::int64_t seconds) {
  constexpr std::int64_t kLimit = 100LL * 366 * 24 * 3600;
  return std::chrono::seconds(std::clamp(seconds, -kLimit, kLimit));
}

}  // namespace qel::auth
