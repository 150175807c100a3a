/*
 * Runs the worker loops on one thread with an event loop of its own. Each loop asks the worker for
 * an item, goes straight on after one was worked off and otherwise sleeps on its idle timer, which
 * Wake() cancels. Once the thread runs, the timers are touched on it alone; stopping_ is atomic
 * because the destructor sets it from outside.
 */
#include "catalogue/job_runner.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/log.hpp"

namespace qel::catalogue {

JobRunner::JobRunner(db::Pool& db, i18n::LangService& langs, product::OpenAIClient client,
                     Lane& outgoing, JobSettings settings)
    : settings_(settings),
      client_(std::move(client)),
      io_(1),
      slots_(io_, settings_.concurrency),
      worker_(db, langs, client_, outgoing, settings_, slots_) {
  for (size_t i = 0; i < 2 * settings_.concurrency; ++i) {
    idle_.push_back(std::make_unique<boost::asio::steady_timer>(io_));
    boost::asio::co_spawn(io_, loop(i), boost::asio::detached);
  }
  thread_ = std::thread([this] { io_.run(); });
}

JobRunner::~JobRunner() {
  // Set before Wake(), so that loops woken by it see the flag and end instead of pausing again.
  stopping_ = true;
  Wake();
  // Every loop ends after the item in hand, and with them the event loop's work.
  thread_.join();
}

void JobRunner::Wake() {
  boost::asio::post(io_, [this] {
    for (auto& t : idle_) t->cancel();
  });
}

Task<void> JobRunner::loop(size_t index) {
  boost::asio::steady_timer& idle = *idle_[index];
  while (!stopping_) {
    bool worked = false;
    try {
      auto ran = co_await worker_.RunOne();
      if (!ran) {
        log::Error("translation job worker", {{"error", ran.error().text()}});
      } else {
        worked = *ran;
      }
    } catch (const std::exception& e) {
      log::Error("translation job worker failed", {{"error", e.what()}});
    }
    if (worked || stopping_) continue;
    // Reached after an error too, so a failing database is not asked again without a pause.
    idle.expires_after(settings_.idlePoll);
    boost::system::error_code ec;
    co_await idle.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
  }
}

}  // namespace qel::catalogue
