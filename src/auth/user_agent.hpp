// The browser and system a User-Agent header names, for the list of signed-in devices. A guess
// from well-known product tokens, shown to the account's owner, never used to decide anything.
#pragma once

#include <string>
#include <string_view>

namespace qel::auth {

struct DeviceDescription {
  std::string browser;  // "Chrome", "Firefox", ...; "" when none is recognised
  std::string system;   // "Windows", "macOS", "Android", ...; "" when none is recognised
};

DeviceDescription DescribeUserAgent(std::string_view userAgent);

}  // namespace qel::auth
