// How many connections the server holds at once, in all and per client address, so that idle
// or slow clients cannot take every descriptor and all the memory.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

namespace qel::http {

class ConnectionCaps {
 public:
  ConnectionCaps(size_t total, size_t perClient) : total_(total), perClient_(perClient) {}

  // Counts a new connection from `client`; false (and nothing counted) when a cap is reached.
  bool tryOpen(const std::string& client);
  void close(const std::string& client);
  size_t open() const;

 private:
  const size_t total_;
  const size_t perClient_;
  mutable std::mutex mu_;
  size_t open_ = 0;
  std::unordered_map<std::string, size_t> byClient_;
};

}  // namespace qel::http
