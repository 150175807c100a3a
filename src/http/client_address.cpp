/*
 * Finds which address a request counts under. Configured proxy entries are parsed once into IPv4
 * and IPv6 networks; the peer is checked against them, and only a match lets the forwarded hops be
 * read, from the right. IPv4-mapped addresses are turned into IPv4 both when parsed and when
 * looked up, so one host cannot appear in two forms. ClientGroup then reduces an address to the
 * key for limits.
 */
#include "http/client_address.hpp"

#include <boost/asio/ip/address_v4.hpp>

#include "core/text.hpp"

namespace qel::http {
namespace {

namespace ip = boost::asio::ip;

ip::address unmapped(const ip::address& a) {
  if (a.is_v6() && a.to_v6().is_v4_mapped()) {
    return ip::make_address_v4(ip::v4_mapped, a.to_v6());
  }
  return a;
}

template <class Network, class Address>
bool within(const Network& net, const Address& a) {
  return Network(a, net.prefix_length()).canonical() == net.canonical();
}

// Every X-Forwarded-For line, in order, as one list: several headers mean one joined list.
std::vector<std::string_view> forwardedHops(const std::vector<std::string_view>& lines) {
  std::vector<std::string_view> hops;
  for (std::string_view rest : lines) {
    // An empty item between commas stays as an empty hop, which later ends the walk; a trailing
    // comma adds none. The views point into the header lines, which must outlive them.
    while (!rest.empty()) {
      size_t comma = rest.find(',');
      hops.push_back(TrimSpace(rest.substr(0, comma)));
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return hops;
}

}  // namespace

bool ParseAddress(std::string_view text, ip::address& out) {
  text = TrimSpace(text);
  if (text.starts_with('[')) {  // "[v6]" or "[v6]:port"
    size_t close = text.find(']');
    if (close == std::string_view::npos) return false;
    // For "[::1]:443" close is 4, so three characters from index 1 give "::1"; what follows the
    // bracket is dropped.
    text = text.substr(1, close - 1);
  } else if (text.find(':') == text.rfind(':') && text.find('.') != std::string_view::npos) {
    // Text with two or more colons never gets here, so a bare IPv6 address is not cut at its first
    // colon.
    text = text.substr(0, text.find(':'));  // "v4:port"
  }
  boost::system::error_code ec;
  ip::address a = ip::make_address(std::string(text), ec);
  if (ec) return false;
  out = unmapped(a);
  return true;
}

TrustedProxies TrustedProxies::Parse(const std::vector<std::string>& entries,
                                     std::vector<std::string>* refused) {
  TrustedProxies t;
  for (const std::string& e : entries) {
    std::string_view text = TrimSpace(e);
    size_t slash = text.find('/');
    ip::address a;
    if (!ParseAddress(text.substr(0, slash), a)) {
      if (refused) refused->push_back(e);
      continue;
    }
    // The range follows the address after unmapping, so the prefix of an IPv4-mapped entry is
    // counted in IPv4 bits, at most 32.
    int full = a.is_v4() ? 32 : 128;
    int prefix = full;
    if (slash != std::string_view::npos) {
      std::string_view bits = text.substr(slash + 1);
      prefix = -1;
      if (!bits.empty() && bits.size() <= 3 &&
          bits.find_first_not_of("0123456789") == std::string_view::npos) {
        prefix = std::stoi(std::string(bits));
      }
      if (prefix < 0 || prefix > full) {
        if (refused) refused->push_back(e);
        continue;
      }
    }
    if (a.is_v4()) {
      t.v4_.emplace_back(a.to_v4(), static_cast<unsigned short>(prefix));
    } else {
      t.v6_.emplace_back(a.to_v6(), static_cast<unsigned short>(prefix));
    }
  }
  return t;
}

bool TrustedProxies::contains(const ip::address& address) const {
  ip::address a = unmapped(address);
  if (a.is_v4()) {
    for (const auto& net : v4_) {
      if (within(net, a.to_v4())) return true;
    }
    return false;
  }
  for (const auto& net : v6_) {
    if (within(net, a.to_v6())) return true;
  }
  return false;
}

std::string ClientAddress(const Request& req, const TrustedProxies& proxies) {
  std::vector<std::string_view> lines;
  if (!proxies.empty()) {
    for (const auto& [name, value] : req.headers) {
      if (EqualsIgnoreCase(name, "X-Forwarded-For")) lines.push_back(value);
    }
  }
  return ClientAddress(req.remoteIp, lines, proxies);
}

std::string ClientAddress(std::string_view peerText, const std::vector<std::string_view>& lines,
                          const TrustedProxies& proxies) {
  ip::address peer;
  if (proxies.empty() || !ParseAddress(peerText, peer) || !proxies.contains(peer)) {
    return std::string(peerText);
  }
  // Each trusted hop appended the address it saw; the first untrusted one from the right is
  // the client. A hop that is not an address ends the walk at the last good one.
  ip::address client = peer;
  std::vector<std::string_view> hops = forwardedHops(lines);
  for (auto it = hops.rbegin(); it != hops.rend(); ++it) {
    ip::address hop;
    if (!ParseAddress(*it, hop)) break;
    client = hop;
    if (!proxies.contains(hop)) break;
  }
  return client.to_string();
}

std::string ClientGroup(std::string_view address) {
  ip::address a;
  if (!ParseAddress(address, a)) return std::string(address);
  if (a.is_v4()) return a.to_string();
  // Rebuilding from the bytes drops the scope id, so fe80::1 seen through two interfaces has one
  // key.
  ip::network_v6 net(ip::address_v6(a.to_v6().to_bytes()), 64);  // without a zone
  return net.canonical().to_string();
}

}  // namespace qel::http
