// The environment as the configuration loader sees it: a lookup and a setter, so tests can hand
// in their own variables instead of the process's.
#pragma once

#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace qel::config {

// The variable's text when it is set (even when empty), nullopt when it is not.
using EnvLookup = std::function<std::optional<std::string>(std::string_view key)>;

struct Environment {
  EnvLookup lookup;
  std::function<void(std::string_view key, std::string_view value)> set;
};

// The process environment (getenv/setenv); only used during single-threaded start-up.
Environment ProcessEnvironment();

// An environment held in a map, for tests and tools.
class MapEnvironment {
 public:
  MapEnvironment() = default;
  explicit MapEnvironment(std::map<std::string, std::string, std::less<>> vars)
      : vars_(std::move(vars)) {}
  MapEnvironment(std::initializer_list<std::pair<const std::string, std::string>> vars)
      : vars_(vars) {}
  Environment view();
  const std::map<std::string, std::string, std::less<>>& vars() const { return vars_; }

 private:
  std::map<std::string, std::string, std::less<>> vars_;
};

}  // namespace qel::config
