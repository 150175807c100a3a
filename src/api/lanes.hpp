// The lanes of slow work the request path hands off to, built once in main from the settings.
// An I/O thread never waits for any of this work: it awaits the lane's answer.
#pragma once

#include <chrono>
#include <cstddef>

#include "config/config.hpp"
#include "core/lane.hpp"

namespace qel::api {

struct Lanes {
  explicit Lanes(const config::Config& cfg);
  ~Lanes();
  Lanes(const Lanes&) = delete;
  Lanes& operator=(const Lanes&) = delete;

  // Lets the work in every lane finish and stops them: their results go to the server's event
  // loops, which must still exist.
  void stop();
  // The same, bounded: work may finish until `deadline`; then whatever is still queued or
  // running on any lane is abandoned. False when something was abandoned.
  bool stopBy(std::chrono::steady_clock::time_point deadline);

  Lane bcrypt;    // password hashes and checks: CPU-bound
  Lane mail;      // SMTP sends
  Lane outgoing;  // calls to the model and to Google
  const size_t translationsPerAccount;
};

}  // namespace qel::api
