#include "support/lane_hold.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/task.hpp"

namespace qel::test {
namespace {

Task<void> occupy(Lane& lane, const std::shared_future<void>* released,
                  std::chrono::milliseconds limit) {
  // A copy of its own for the lane's thread, captured by reference: g++ 12 destroys the
  // by-value captures of a lambda written inside a co_await expression twice.
  std::shared_future<void> gate = *released;
  (void)co_await lane.run([&gate, limit]() -> Result<bool> {
    gate.wait_for(limit);
    return true;
  });
}

// One piece of work after the other until the lane refuses more; the last may be refused
// itself, which changes nothing.
Task<void> fill(Lane& lane, const std::shared_future<void>* released,
                std::chrono::milliseconds limit, std::promise<void>& filled) {
  auto ex = co_await boost::asio::this_coro::executor;
  while (!lane.full()) {
    boost::asio::co_spawn(ex, occupy(lane, released, limit), boost::asio::detached);
    // The spawned work hands itself to the lane before this resumes.
    co_await boost::asio::post(ex, boost::asio::use_awaitable);
  }
  filled.set_value();
}

}  // namespace

LaneHold::LaneHold(Lane& lane, std::chrono::milliseconds limit)
    : released_(gate_.get_future().share()) {
  std::future<void> full = filled_.get_future();
  // The loop runs until every piece of work has come back from the lane.
  thread_ = std::thread([this, &lane, limit] { RunSync(fill(lane, &released_, limit, filled_)); });
  full.wait();
}

LaneHold::~LaneHold() { release(); }

void LaneHold::release() {
  if (releasedOnce_) return;
  releasedOnce_ = true;
  gate_.set_value();
  thread_.join();
}

}  // namespace qel::test
