// The environment conversions on arbitrary text: durations, numbers, booleans and every section
// loaded from that text. A whole number read as nanoseconds must be the same span.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "config/env_fields.hpp"
#include "config/go_parse.hpp"

namespace {

template <class Section>
void loadFrom(std::string_view text) {
  Section s;
  qel::config::EnvLookup all = [&](std::string_view) { return std::optional<std::string>(text); };
  (void)qel::config::loadEnv(&s, all);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qel::config;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto d = ParseDuration(text);
  if (!d && !d.error().text().starts_with("time: ")) __builtin_trap();
  if (auto n = ParseInt(text)) {
    auto asNanos = ParseDuration(std::string(text) + "ns");
    if (!asNanos || asNanos->count() != *n) __builtin_trap();
  }
  (void)ParseBool(text);
  (void)QuoteStrconv(text);
  (void)QuoteTime(text);
  loadFrom<DatabaseConfig>(text);
  loadFrom<ServerConfig>(text);
  loadFrom<AuthConfig>(text);
  loadFrom<OAuthConfig>(text);
  loadFrom<EmailConfig>(text);
  loadFrom<I18n>(text);
  return 0;
}
