#include "auth/user_agent.hpp"

#include <array>
#include <utility>

namespace qel::auth {
namespace {

using Rule = std::pair<std::string_view, std::string_view>;  // token found → name shown

// First match wins: Chromium's offspring carry "Chrome/" and "Safari/" too, so they come first,
// and Safari is the one that names only itself.
constexpr std::array kBrowsers{
    Rule{"Edg/", "Edge"},       Rule{"OPR/", "Opera"},       Rule{"SamsungBrowser/", "Samsung Internet"},
    Rule{"Firefox/", "Firefox"}, Rule{"Chromium/", "Chromium"}, Rule{"Chrome/", "Chrome"},
    Rule{"CriOS/", "Chrome"},   Rule{"FxiOS/", "Firefox"},   Rule{"Safari/", "Safari"},
    Rule{"curl/", "curl"},
};

// Android reports "Linux" as well, iOS reports "Mac OS X": the specific ones first.
constexpr std::array kSystems{
    Rule{"Android", "Android"}, Rule{"iPhone", "iOS"},      Rule{"iPad", "iPadOS"},
    Rule{"CrOS", "ChromeOS"},   Rule{"Windows", "Windows"}, Rule{"Mac OS X", "macOS"},
    Rule{"Macintosh", "macOS"}, Rule{"Linux", "Linux"},
};

template <std::size_t N>
std::string firstMatch(std::string_view text, const std::array<Rule, N>& rules) {
  for (const auto& [token, name] : rules) {
    if (text.find(token) != std::string_view::npos) return std::string(name);
  }
  return {};
}

}  // namespace

DeviceDescription DescribeUserAgent(std::string_view userAgent) {
  return DeviceDescription{firstMatch(userAgent, kBrowsers), firstMatch(userAgent, kSystems)};
}

}  // namespace qel::auth
