// The lanes of slow work the request path hands off to, built once in main from the settings.
#pragma once

#include "config/config.hpp"
#include "core/lane.hpp"

namespace qel::api {

struct Lanes {
  explicit Lanes(const config::Config& cfg);
  ~Lanes();
  Lanes(const Lanes&) = delete;
  Lanes& operator=(const Lanes&) = delete;
  // Handlers that still wait for the database in their own thread run here.
  Lane blocking;
};

}  // namespace qel::api
