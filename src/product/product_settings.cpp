/*
 * Starts from the struct's own defaults and overwrites a field only when its environment key holds
 * a usable duration, so a bad value costs a warning and not the start-up.
 */
#include "product/product_settings.hpp"

#include <string>

#include "config/go_parse.hpp"
#include "core/log.hpp"

namespace qel::product {
namespace {

void readDuration(const EnvLookup& env, std::string_view key, std::chrono::seconds& field) {
  auto text = env(key);
  if (!text || text->empty()) return;
  auto d = config::ParseDuration(*text);
  if (!d || d->count() < 0) {
    log::Warn("invalid duration, using the default",
              {{"key", key}, {"value", *text}, {"default", std::to_string(field.count()) + "s"}});
    return;
  }
  // The cast truncates toward zero: 1500 ms is stored as 1 s, 500 ms as 0.
  field = std::chrono::duration_cast<std::chrono::seconds>(*d);
}

}  // namespace

ProductSettings ProductSettingsFromEnv(const EnvLookup& env) {
  ProductSettings s;
  readDuration(env, "PRODUCT_HISTORY_RETENTION", s.historyRetention);
  readDuration(env, "PRODUCT_SEARCH_SYNC_INTERVAL", s.searchSyncInterval);
  return s;
}

}  // namespace qel::product
