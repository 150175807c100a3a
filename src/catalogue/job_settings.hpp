// The settings of bulk translation jobs, read from the environment like the product settings.
#pragma once

#include <chrono>
#include <cstdint>

#include "config/environment.hpp"

namespace qel::catalogue {

struct JobSettings {
  // TRANSLATE_JOB_CONCURRENCY: items this instance translates at once (at least 1).
  std::uint64_t concurrency = 4;
  // TRANSLATE_JOB_LEASE: how long a claimed item stays with its worker; an instance that died
  // loses its items to the others when their leases end.
  std::chrono::milliseconds lease{std::chrono::minutes(2)};
  // TRANSLATE_DAILY_TOKEN_BUDGET: model tokens all jobs may use per day (local time); when
  // reached, running jobs pause with reason "budget" until the next day. 0: no budget.
  std::uint64_t dailyTokenBudget = 0;
  // How long an idle worker waits before it looks for work again (new jobs wake it at once).
  std::chrono::milliseconds idlePoll{std::chrono::seconds(1)};
};

// Unset or empty keys keep the defaults; unreadable values are logged and the default used.
JobSettings JobSettingsFromEnv(const config::EnvLookup& env);

}  // namespace qel::catalogue
