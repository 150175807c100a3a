#include "api/lanes.hpp"

#include "api/bind.hpp"

namespace qel::api {

Lane*& BlockingHandlerLane() {
  static Lane* lane = nullptr;
  return lane;
}

Lanes::Lanes(const config::Config&) : blocking("blocking", 64, 4096) {
  BlockingHandlerLane() = &blocking;
}

Lanes::~Lanes() {
  if (BlockingHandlerLane() == &blocking) BlockingHandlerLane() = nullptr;
}

}  // namespace qel::api
