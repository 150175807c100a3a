#include <cstdlib>

#include "core/log.hpp"
#include "product/openai_client.hpp"

namespace qel::product {
namespace {

// Go-style durations ("120s", "1m30s", "500ms"); no sign, no bare numbers. Kept here until the
// configuration area offers a shared parser.
std::optional<std::chrono::milliseconds> parseDuration(std::string_view s) {
  if (s.empty()) return std::nullopt;
  double totalMs = 0;
  size_t i = 0;
  while (i < s.size()) {
    size_t start = i;
    while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == '.')) ++i;
    if (i == start || i - start > 18) return std::nullopt;
    std::string number(s.substr(start, i - start));
    char* end = nullptr;
    double value = std::strtod(number.c_str(), &end);
    if (end != number.c_str() + number.size()) return std::nullopt;
    size_t unitStart = i;
    while (i < s.size() && !(s[i] >= '0' && s[i] <= '9') && s[i] != '.') ++i;
    std::string_view unit = s.substr(unitStart, i - unitStart);
    double scale;
    if (unit == "ns") {
      scale = 1e-6;
    } else if (unit == "us" || unit == "\xC2\xB5s") {
      scale = 1e-3;
    } else if (unit == "ms") {
      scale = 1;
    } else if (unit == "s") {
      scale = 1e3;
    } else if (unit == "m") {
      scale = 60e3;
    } else if (unit == "h") {
      scale = 3600e3;
    } else {
      return std::nullopt;
    }
    totalMs += value * scale;
  }
  // A day is far beyond any sensible model answer time; it also keeps the value in range.
  if (totalMs < 1 || totalMs > 86'400'000) return std::nullopt;
  return std::chrono::milliseconds(static_cast<std::int64_t>(totalMs));
}

}  // namespace

EnvLookup ProcessEnv() {
  return [](std::string_view key) -> std::optional<std::string> {
    const char* v = std::getenv(std::string(key).c_str());
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  };
}

OpenAISettings OpenAISettingsFromEnv(const EnvLookup& env) {
  OpenAISettings s;
  s.APIKey = env("OPENAI_API_KEY").value_or("");
  if (auto base = env("OPENAI_BASE_URL"); base && !base->empty()) s.BaseURL = *base;
  if (!s.BaseURL.ends_with('/')) s.BaseURL += '/';
  s.OrgID = env("OPENAI_ORG_ID").value_or("");
  s.ProjectID = env("OPENAI_PROJECT_ID").value_or("");
  if (auto t = env("OPENAI_TIMEOUT"); t && !t->empty()) {
    if (auto d = parseDuration(*t)) {
      s.Timeout = *d;
    } else {
      log::Warn("invalid OPENAI_TIMEOUT, using the default", {{"value", *t}, {"default", "120s"}});
    }
  }
  return s;
}

}  // namespace qel::product
