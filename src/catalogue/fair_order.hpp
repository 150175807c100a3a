// The order in which an instance's workers try the runnable jobs: the account served longest
// ago first, and among that account's jobs the one served longest ago. One account's job of
// thousands of items thus takes turns with another account's small job instead of holding every
// worker until it ends, and an account's many jobs share that one account's turn (more jobs do
// not buy more workers). Kept in memory per instance: each instance shares its own workers
// fairly, so the instances together do too, and no shared row is written on every claim.
// Used on the runner's one event loop only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace qel::catalogue {

class FairOrder {
 public:
  struct Job {
    std::uint64_t id = 0;
    std::uint64_t account = 0;
  };

  // The indexes of `runnable` in the order to try them. What is no longer runnable is forgotten.
  std::vector<std::size_t> Order(const std::vector<Job>& runnable);
  // A worker takes its turn with this job (marked when it tries, so the workers that claim at
  // the same moment spread over the jobs instead of all trying the same one first).
  void Served(const Job& job);

 private:
  std::uint64_t tick_ = 0;
  std::map<std::uint64_t, std::uint64_t> accountServed_;  // account -> tick of its last turn
  std::map<std::uint64_t, std::uint64_t> jobServed_;      // job -> tick of its last turn
};

}  // namespace qel::catalogue
