/*
 * Reads the job settings from the environment over their defaults; a value that does not parse or
 * is out of range leaves its field as it was.
 */
#include "catalogue/job_settings.hpp"

#include <charconv>
#include <string>

#include "config/go_parse.hpp"
#include "core/log.hpp"

namespace qel::catalogue {
namespace {

void readCount(const config::EnvLookup& env, std::string_view key, std::uint64_t min,
               std::uint64_t max, std::uint64_t& field) {
  auto text = env(key);
  if (!text || text->empty()) return;
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), v);
  // The whole text has to be digits: "4x" stops early, "-1" does not parse as unsigned, and a
  // number too large for 64 bits sets ec.
  if (ec != std::errc() || end != text->data() + text->size() || v < min || v > max) {
    log::Warn("invalid setting, using the default",
              {{"key", key}, {"value", *text}, {"default", std::to_string(field)}});
    return;
  }
  field = v;
}

void readDuration(const config::EnvLookup& env, std::string_view key,
                  std::chrono::milliseconds& field) {
  auto text = env(key);
  if (!text || text->empty()) return;
  auto d = config::ParseDuration(*text);
  // A duration under one second is refused, and the cast below drops any part of a millisecond.
  if (!d || *d < std::chrono::seconds(1)) {
    log::Warn("invalid duration, using the default",
              {{"key", key}, {"value", *text}, {"default", std::to_string(field.count()) + "ms"}});
    return;
  }
  field = std::chrono::duration_cast<std::chrono::milliseconds>(*d);
}

}  // namespace

JobSettings JobSettingsFromEnv(const config::EnvLookup& env) {
  JobSettings s;
  readCount(env, "TRANSLATE_JOB_CONCURRENCY", 1, 256, s.concurrency);
  readDuration(env, "TRANSLATE_JOB_LEASE", s.lease);
  readCount(env, "TRANSLATE_DAILY_TOKEN_BUDGET", 0, UINT64_MAX / 2, s.dailyTokenBudget);
  return s;
}

}  // namespace qel::catalogue
