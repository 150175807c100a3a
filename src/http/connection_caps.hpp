// How many connections the server holds at once, in all and per client (a ClientGroup key: an
// IPv6 client by its /64), so that idle or slow clients cannot take every descriptor and all
// the memory.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

namespace qel::http {

class ConnectionCaps {
 public:
  ConnectionCaps(size_t total, size_t perClient) : total_(total), perClient_(perClient) {}

  enum class Admission {
    kOpened,      // counted
    kClientFull,  // the client has its cap: nothing counted
    kFull,        // the total is reached (the client has room): nothing counted
  };
  Admission tryOpen(const std::string& client);
  // Counts a connection that takes the place of one being closed to make room for it: the total
  // passes the cap until that one has gone.
  void openInPlace(const std::string& client);
  void close(const std::string& client);
  size_t open() const;
  // Whether more than `percent` of the total cap is open.
  bool above(size_t percent) const;

 private:
  const size_t total_;
  const size_t perClient_;
  mutable std::mutex mu_;
  size_t open_ = 0;
  std::unordered_map<std::string, size_t> byClient_;
};

}  // namespace qel::http
