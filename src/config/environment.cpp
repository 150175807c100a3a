/*
 * Wraps getenv/setenv and a map member in the same pair of callbacks, with lookups returning
 * copies that later sets cannot change.
 */
#include "config/environment.hpp"

#include <cstdlib>

namespace qel::config {

Environment ProcessEnvironment() {
  Environment env;
  env.lookup = [](std::string_view key) -> std::optional<std::string> {
    const char* v = std::getenv(std::string(key).c_str());
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  };
  env.set = [](std::string_view key, std::string_view value) {
    ::setenv(std::string(key).c_str(), std::string(value).c_str(), 1);
  };
  return env;
}

// Both callbacks capture this, so the object must outlive the view and stay in place; values set
// through it appear in vars().
Environment MapEnvironment::view() {
  Environment env;
  env.lookup = [this](std::string_view key) -> std::optional<std::string> {
    auto it = vars_.find(key);
    if (it == vars_.end()) return std::nullopt;
    return it->second;
  };
  env.set = [this](std::string_view key, std::string_view value) {
    vars_.insert_or_assign(std::string(key), std::string(value));
  };
  return env;
}

}  // namespace qel::config
