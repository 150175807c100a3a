/*
 * Fills the OpenAI client settings from an environment lookup, which callers may replace by their
 * own function.
 */
#include <algorithm>

#include "config/go_parse.hpp"
#include "core/log.hpp"
#include "product/openai_client.hpp"

namespace qel::product {
namespace {

// A positive duration in the configuration's syntax ("120s", "1m30s", "500ms").
std::optional<std::chrono::milliseconds> parseTimeout(std::string_view text) {
  auto d = config::ParseDuration(text);
  if (!d || d->count() <= 0) return std::nullopt;
  // The cast truncates towards zero: 500 microseconds would become 0 ms, so the result is raised
  // to 1 ms.
  return std::max(std::chrono::milliseconds(1),
                  std::chrono::duration_cast<std::chrono::milliseconds>(*d));
}

}  // namespace

EnvLookup ProcessEnv() { return config::ProcessEnvironment().lookup; }

OpenAISettings OpenAISettingsFromEnv(const EnvLookup& env) {
  OpenAISettings s;
  s.APIKey = env("OPENAI_API_KEY").value_or("");
  if (auto base = env("OPENAI_BASE_URL"); base && !base->empty()) s.BaseURL = *base;
  // Applies to the default base too: one ending in "/v1" becomes "/v1/".
  if (!s.BaseURL.ends_with('/')) s.BaseURL += '/';
  s.OrgID = env("OPENAI_ORG_ID").value_or("");
  s.ProjectID = env("OPENAI_PROJECT_ID").value_or("");
  // An empty value counts as unset; one that does not parse or is not positive keeps the default.
  if (auto t = env("OPENAI_TIMEOUT"); t && !t->empty()) {
    if (auto d = parseTimeout(*t)) {
      s.Timeout = *d;
    } else {
      log::Warn("invalid OPENAI_TIMEOUT, using the default", {{"value", *t}, {"default", "120s"}});
    }
  }
  return s;
}

}  // namespace qel::product
