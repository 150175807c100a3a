// Settings of the product-text tools beyond the store itself, read from the environment like
// the OpenAI client's: how long history is kept and how often the search names are reloaded.
#pragma once

#include <chrono>

#include "product/openai_client.hpp"

namespace qel::product {

struct ProductSettings {
  // PRODUCT_HISTORY_RETENTION: entries older than this are pruned; 0 keeps them forever.
  std::chrono::seconds historyRetention{0};
  // PRODUCT_SEARCH_SYNC_INTERVAL: the pause between two loads of the names into the search
  // index, the first at start-up; 0 turns them off (search then scans the shop's table).
  std::chrono::seconds searchSyncInterval{std::chrono::minutes(5)};
};

// Unset or empty keys keep the defaults; a value that is not a duration of zero or more (Go
// syntax: "720h", "90m") is logged and the default used.
ProductSettings ProductSettingsFromEnv(const EnvLookup& env);

}  // namespace qel::product
