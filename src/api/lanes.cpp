#include "api/lanes.hpp"

#include <array>
#include <string>
#include <thread>

#include "core/log.hpp"

namespace qel::api {
namespace {

// A size below 1 would refuse everything (or mean no threads): the default stands instead.
size_t atLeastOne(std::string_view key, std::int64_t value, size_t fallback) {
  if (value >= 1) return static_cast<size_t>(value);
  // Zero falls back silently; only a negative value is logged. For LANE_MAIL_THREADS, 0 gives 4
  // without a word, and -3 gives 4 with a warning.
  if (value < 0) {
    log::Warn("setting must be at least 1, using the default",
              {{"key", key}, {"value", std::to_string(value)},
               {"default", std::to_string(fallback)}});
  }
  return fallback;
}

// How long abandoned calls get to return: an aborted transfer ends within milliseconds, a bcrypt
// round within a few hundred on a loaded machine.
constexpr auto kAbandonGrace = std::chrono::milliseconds(500);

// hardware_concurrency may return 0 when the count is unknown; the bcrypt lane still needs one
// thread.
size_t cores() { return std::max<size_t>(1, std::thread::hardware_concurrency()); }

}  // namespace

Lanes::Lanes(const config::Config& cfg)
    : bcrypt("bcrypt", atLeastOne("LANE_BCRYPT_THREADS", cfg.Lanes.BcryptThreads, cores()),
             atLeastOne("LANE_BCRYPT_QUEUE", cfg.Lanes.BcryptQueue, 512)),
      mail("mail", atLeastOne("LANE_MAIL_THREADS", cfg.Lanes.MailThreads, 4),
           atLeastOne("LANE_MAIL_QUEUE", cfg.Lanes.MailQueue, 256)),
      outgoing("outgoing", atLeastOne("LANE_OUTGOING_THREADS", cfg.Lanes.OutgoingThreads, 32),
               atLeastOne("LANE_OUTGOING_QUEUE", cfg.Lanes.OutgoingQueue, 256)),
      translationsPerAccount(atLeastOne("TRANSLATE_PER_ACCOUNT_LIMIT",
                                        cfg.Lanes.TranslationsPerAccount, 4)) {}

// Members are destroyed after this body, so all three lanes are stopped before the first of them
// goes.
Lanes::~Lanes() { stop(); }

bool Lanes::stopBy(std::chrono::steady_clock::time_point deadline) {
  const std::array<Lane*, 3> all{&bcrypt, &mail, &outgoing};
  for (Lane* lane : all) lane->close();
  bool ended = true;
  for (Lane* lane : all) ended = lane->awaitEnd(deadline) && ended;
  if (ended) return true;
  for (Lane* lane : all) lane->abandon();
  // A thread that still has not returned is left to the process's exit.
  for (Lane* lane : all) (void)lane->awaitEnd(deadline + kAbandonGrace);
  return false;
}

void Lanes::stop() {
  bcrypt.stop();
  mail.stop();
  outgoing.stop();
}

}  // namespace qel::api
