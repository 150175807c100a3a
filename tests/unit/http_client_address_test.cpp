// Who the client is: the peer unless the peer is a trusted proxy, and then the right-most
// forwarded address that is not one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http/client_address.hpp"

namespace qel::http {
namespace {

// Each element of forwarded becomes a header line of its own, so a string with commas tests the
// splitting of one line and two strings test the joining of several. An empty vector sends no such
// header at all.
Request request(std::string peer, std::vector<std::string> forwarded) {
  Request r;
  r.remoteIp = std::move(peer);
  for (auto& f : forwarded) r.headers.emplace_back("X-Forwarded-For", std::move(f));
  return r;
}

TEST(HttpClientAddress, ForwardedForIsBelievedOnlyFromTrustedProxies) {
  // The list mixes ranges, a bare address and an entry padded with spaces. The loopback row below
  // passes only if that padding is trimmed.
  TrustedProxies proxies =
      TrustedProxies::Parse({"10.0.0.0/8", "192.0.2.1", "fd00::/8", " 127.0.0.1 "});
  struct Case {
    const char* name;
    std::string peer;
    std::vector<std::string> forwarded;
    std::string client;
  };
  const Case cases[] = {
      {"no proxy in front", "203.0.113.5", {}, "203.0.113.5"},
      {"untrusted peer forging the header", "203.0.113.5", {"198.51.100.1"}, "203.0.113.5"},
      {"trusted proxy, one hop", "10.1.2.3", {"198.51.100.1"}, "198.51.100.1"},
      {"client-made entries left of the proxy's own are ignored",
       "10.1.2.3",
       {"1.1.1.1, 198.51.100.1"},
       "198.51.100.1"},
      {"a chain of trusted proxies",
       "10.1.2.3",
       {"198.51.100.1, 192.0.2.1, 10.9.9.9"},
       "198.51.100.1"},
      {"several header lines form one list",
       "10.1.2.3",
       {"6.6.6.6", "198.51.100.1"},
       "198.51.100.1"},
      {"every hop trusted: the left-most", "10.1.2.3", {"10.0.0.9"}, "10.0.0.9"},
      {"trusted proxy without the header", "10.1.2.3", {}, "10.1.2.3"},
      {"garbage ends the walk at the last good hop",
       "10.1.2.3",
       {"198.51.100.1, bogus"},
       "10.1.2.3"},
      {"garbage left of the client does not matter",
       "10.1.2.3",
       {"bogus, 198.51.100.1"},
       "198.51.100.1"},
      {"ports and brackets are dropped", "10.1.2.3", {"[2001:db8::7]:443"}, "2001:db8::7"},
      {"IPv4 with a port", "10.1.2.3", {"198.51.100.1:8080"}, "198.51.100.1"},
      {"IPv6 proxy range", "fd12::1", {"2001:db8::9"}, "2001:db8::9"},
      {"IPv4-mapped peer is the IPv4 proxy", "::ffff:10.1.2.3", {"198.51.100.1"}, "198.51.100.1"},
      {"loopback proxy", "127.0.0.1", {"198.51.100.2"}, "198.51.100.2"},
      {"an empty right-most entry ends the walk too", "10.1.2.3", {"198.51.100.1, "}, "10.1.2.3"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ClientAddress(request(c.peer, c.forwarded), proxies), c.client) << c.name;
  }
}

TEST(HttpClientAddress, WithoutTrustedProxiesTheHeaderIsNeverRead) {
  // An empty list trusts nobody, not even loopback, so the peer is the answer although the header
  // is present.
  TrustedProxies none = TrustedProxies::Parse({});
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(ClientAddress(request("127.0.0.1", {"198.51.100.1"}), none), "127.0.0.1");
}

TEST(HttpClientAddress, EntriesThatAreNotAddressesAreRefused) {
  std::vector<std::string> refused;
  // One bad entry does not spoil the list: it is left out and reported in input order, while the
  // good entry after it still takes effect. A prefix may not be longer than the address, so /33
  // fails for IPv4 (32 bits) and /129 for IPv6 (128 bits).
  TrustedProxies p = TrustedProxies::Parse(
      {"10.0.0.0/33", "fd00::/129", "10.0.0.0/", "10.0.0.0/x", "example.com", "10.0.0.0/8"},
      &refused);
  EXPECT_EQ(refused, (std::vector<std::string>{"10.0.0.0/33", "fd00::/129", "10.0.0.0/",
                                               "10.0.0.0/x", "example.com"}));
  boost::asio::ip::address a;
  // A failed parse must end the test here, or contains would be asked about whatever the variable
  // held before.
  ASSERT_TRUE(ParseAddress("10.200.0.1", a));
  EXPECT_TRUE(p.contains(a));
  ASSERT_TRUE(ParseAddress("11.0.0.1", a));
  EXPECT_FALSE(p.contains(a));
}

TEST(HttpClientAddress, ABlockMatchesWhateverItsHostBits) {
  TrustedProxies p = TrustedProxies::Parse({"192.0.2.77/24", "2001:db8:1::5/48"});
  boost::asio::ip::address a;
  ASSERT_TRUE(ParseAddress("192.0.2.200", a));
  EXPECT_TRUE(p.contains(a));
  ASSERT_TRUE(ParseAddress("192.0.3.1", a));
  EXPECT_FALSE(p.contains(a));
  ASSERT_TRUE(ParseAddress("2001:db8:1:ffff::1", a));
  EXPECT_TRUE(p.contains(a));
  ASSERT_TRUE(ParseAddress("2001:db8:2::1", a));
  EXPECT_FALSE(p.contains(a));
}

// Every per-client limit counts an IPv6 client by its /64: the addresses of one network share
// one count, a neighbouring /64 is someone else, and IPv4 (also written IPv4-mapped) stays itself.
TEST(HttpClientAddress, LimitsCountIpv6ByItsSlash64AndIpv4ByTheAddress) {
  struct Case {
    const char* address;
    const char* group;
  };
  // A /64 keeps the first four groups. Groups are compared as text, so capitals and leading zeros
  // must come out in one spelling. Ports, brackets and the %1 zone are dropped, and text that is
  // no address is its own group, unchanged.
  const Case cases[] = {
      {"203.0.113.9", "203.0.113.9"},
      {"127.0.0.2", "127.0.0.2"},
      {"::ffff:203.0.113.9", "203.0.113.9"},
      {"::FFFF:127.0.0.3", "127.0.0.3"},
      {"2001:db8:1:2::1", "2001:db8:1:2::/64"},
      {"2001:db8:1:2:ffff:ffff:ffff:ffff", "2001:db8:1:2::/64"},
      {"2001:0DB8:0001:0002:0a0b:0c0d:0e0f:1011", "2001:db8:1:2::/64"},
      {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
      {"2001:db8::1", "2001:db8::/64"},
      {"::1", "::/64"},
      {"fe80::1%1", "fe80::/64"},
      {"[2001:db8:1:2::9]:443", "2001:db8:1:2::/64"},
      {"not an address", "not an address"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ClientGroup(c.address), c.group) << c.address;
}

TEST(HttpClientAddress, TheForwardedClientIsGroupedToo) {
  TrustedProxies proxies = TrustedProxies::Parse({"10.0.0.0/8"});
  EXPECT_EQ(ClientGroup(ClientAddress(request("10.1.2.3", {"2001:db8:5:6::77"}), proxies)),
            "2001:db8:5:6::/64");
  // The overload that takes the peer and the header values directly must give the same answers as
  // the one that takes a request.
  EXPECT_EQ(ClientAddress("10.1.2.3", {"198.51.100.1, 10.9.9.9"}, proxies), "198.51.100.1");
  EXPECT_EQ(ClientAddress("203.0.113.5", {"198.51.100.1"}, proxies), "203.0.113.5");
}

}  // namespace
}  // namespace qel::http
