// X-Forwarded-For lines and trusted-proxy entries: whatever is sent, the client is the peer or
// a well-formed address, never a piece of the header.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "http/client_address.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  static const char* const kPeers[] = {"10.0.0.1", "fd00::1", "203.0.113.5", "", "::ffff:10.0.0.2"};
  qel::http::Request req;
  req.remoteIp = size > 0 ? kPeers[data[0] % 5] : "";
  // One header line per input line; the same lines are also tried as proxy entries.
  std::vector<std::string> lines;
  size_t start = size > 0 ? 1 : 0;
  while (start <= input.size()) {
    size_t nl = input.find('\n', start);
    if (nl == std::string_view::npos) nl = input.size();
    lines.emplace_back(input.substr(start, nl - start));
    start = nl + 1;
  }
  for (const std::string& l : lines) req.headers.emplace_back("X-Forwarded-For", l);
  std::vector<std::string> entries = lines;
  entries.push_back("10.0.0.0/8");
  entries.push_back("fd00::/8");
  auto proxies = qel::http::TrustedProxies::Parse(entries);
  std::string client = qel::http::ClientAddress(req, proxies);
  boost::asio::ip::address parsed;
  if (client != req.remoteIp && !qel::http::ParseAddress(client, parsed)) __builtin_trap();
  if (client.find_first_of("\r\n,") != std::string::npos) __builtin_trap();
  return 0;
}
