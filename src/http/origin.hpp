// Web origins (RFC 6454) as browsers write them in the Origin header: "scheme://host[:port]",
// lower case, the scheme's default port left out.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qel::http {

// The origin of an absolute http(s) URL ("https://Shop.example:443/bo" → "https://shop.example");
// nullopt for anything else.
std::optional<std::string> OriginOf(std::string_view url);

}  // namespace qel::http
