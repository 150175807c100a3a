// The address of the client behind a request: the peer, or — only when the peer is one of the
// configured trusted proxies — the right-most X-Forwarded-For entry that is not a proxy.
#pragma once

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/network_v4.hpp>
#include <boost/asio/ip/network_v6.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "http/context.hpp"

namespace qel::http {

class TrustedProxies {
 public:
  TrustedProxies() = default;
  // Each entry an address ("10.0.0.7", "::1") or a CIDR block ("10.0.0.0/8", "fd00::/8").
  // Entries that do not parse are returned in `refused` and ignored.
  static TrustedProxies Parse(const std::vector<std::string>& entries,
                              std::vector<std::string>* refused = nullptr);

  bool empty() const { return v4_.empty() && v6_.empty(); }
  bool contains(const boost::asio::ip::address& a) const;

 private:
  std::vector<boost::asio::ip::network_v4> v4_;
  std::vector<boost::asio::ip::network_v6> v6_;
};

// An address as sent ("203.0.113.9", "2001:db8::1", "[2001:db8::1]:443", "203.0.113.9:80"),
// IPv4-mapped IPv6 read as IPv4; false when it is not an address.
bool ParseAddress(std::string_view text, boost::asio::ip::address& out);

std::string ClientAddress(const Request& req, const TrustedProxies& proxies);

// The same walk for a request whose head is still in the parser: the peer and the
// X-Forwarded-For lines in order.
std::string ClientAddress(std::string_view peer, const std::vector<std::string_view>& forwardedFor,
                          const TrustedProxies& proxies);

// The key under which every per-client limit counts an address: IPv4 as it is, IPv6 as its /64
// ("2001:db8:1:2::/64"), because one subscriber is handed a whole /64 and can use any address in
// it; IPv4-mapped IPv6 as the IPv4 address. Text that is not an address stays as it is.
std::string ClientGroup(std::string_view address);

}  // namespace qel::http
