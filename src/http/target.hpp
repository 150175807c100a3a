// The request target split into its path and query, the path percent-decoded for routing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qel::http {

struct Target {
  std::string rawPath;  // as sent, without the query
  std::string query;    // after '?', still encoded
  std::string path;     // rawPath percent-decoded ('+' stays '+')
};

// Origin form ("/a/b?x=1"), absolute form ("http://host/a?x=1") and "*". Anything else
// (an empty or relative target, an authority form) is nullopt.
std::optional<Target> ParseTarget(std::string_view target);

}  // namespace qel::http
