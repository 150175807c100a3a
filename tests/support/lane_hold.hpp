// Fills a lane with work that waits: every thread busy and the queue full, so the next run()
// is refused. The work ends on release(), with the hold, or at the latest after `limit`, so a
// test that goes wrong cannot hang on it.
#pragma once

#include <chrono>
#include <future>
#include <thread>

#include "core/lane.hpp"

namespace qel::test {

class LaneHold {
 public:
  // Returns once the lane is full.
  explicit LaneHold(Lane& lane, std::chrono::milliseconds limit = std::chrono::seconds(20));
  ~LaneHold();
  LaneHold(const LaneHold&) = delete;
  LaneHold& operator=(const LaneHold&) = delete;

  // Lets the held work end and waits until it has.
  void release();

 private:
  std::promise<void> filled_;
  std::promise<void> gate_;
  std::shared_future<void> released_;
  std::thread thread_;
  bool releasedOnce_ = false;
};

}  // namespace qel::test
