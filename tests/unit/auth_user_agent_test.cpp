// The browser and system shown for a session: Chromium's offspring and mobile systems name
// their parents too, so the order of the rules is what this table checks.
#include <gtest/gtest.h>

#include "auth/user_agent.hpp"

namespace qel::auth {
namespace {

TEST(DescribeUserAgent, NamesTheMostSpecificProduct) {
  struct Case {
    std::string ua, browser, system;
  };
  const Case cases[] = {
      {"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
       "Chrome/120.0 Safari/537.36 Edg/120.0",
       "Edge", "Windows"},
      {"Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) "
       "Chrome/120.0 Mobile Safari/537.36",
       "Chrome", "Android"},
      {"Mozilla/5.0 (iPhone; CPU iPhone OS 17_2 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like "
       "Gecko) Version/17.2 Mobile/15E148 Safari/604.1",
       "Safari", "iOS"},
      {"Mozilla/5.0 (Macintosh; Intel Mac OS X 14_2) AppleWebKit/605.1.15 (KHTML, like Gecko) "
       "Version/17.2 Safari/605.1.15",
       "Safari", "macOS"},
      {"Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
       "HeadlessChrome/120.0 Safari/537.36",
       "Chrome", "Linux"},
      {"Mozilla/5.0 (X11; CrOS x86_64 14541.0.0) AppleWebKit/537.36 Chrome/120.0 Safari/537.36",
       "Chrome", "ChromeOS"},
      {"curl/8.5.0", "curl", ""},
      {"", "", ""},
      {"Chrome/ but nothing else \x01", "Chrome", ""},
  };
  for (const Case& c : cases) {
    DeviceDescription d = DescribeUserAgent(c.ua);
    EXPECT_EQ(d.browser, c.browser) << c.ua;
    EXPECT_EQ(d.system, c.system) << c.ua;
  }
}

}  // namespace
}  // namespace qel::auth
