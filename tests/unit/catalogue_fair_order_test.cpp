// The order the workers try runnable jobs in: accounts take turns, an account's jobs share its
// turn, and what is no longer runnable does not hold a place.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "catalogue/fair_order.hpp"

namespace qel::catalogue {
namespace {

// Which job ids the next `claims` claims take, each taking the first job in the order.
std::vector<std::uint64_t> turns(FairOrder& order, const std::vector<FairOrder::Job>& jobs,
                                 int claims) {
  std::vector<std::uint64_t> out;
  for (int i = 0; i < claims; ++i) {
    const FairOrder::Job& first = jobs[order.Order(jobs).front()];
    order.Served(first);
    out.push_back(first.id);
  }
  return out;
}

TEST(FairOrderTest, AccountsTakeTurnsWhateverTheirJobsAndTheirAge) {
  FairOrder order;
  // Account 7 made a big job first; account 8 a small one later.
  std::vector<FairOrder::Job> jobs{{.id = 1, .account = 7}, {.id = 2, .account = 8}};
  EXPECT_EQ(turns(order, jobs, 4), (std::vector<std::uint64_t>{1, 2, 1, 2}));

  // Account 7 adds four more jobs: they share its turn, account 8 still has every other claim.
  for (std::uint64_t id : {3, 4, 5, 6}) jobs.push_back({.id = id, .account = 7});
  std::map<std::uint64_t, int> perAccount;
  std::map<std::uint64_t, int> perJob;
  for (std::uint64_t id : turns(order, jobs, 20)) {
    ++perJob[id];
    ++perAccount[id == 2 ? 8 : 7];
  }
  EXPECT_EQ(perAccount[7], 10);
  EXPECT_EQ(perAccount[8], 10);
  // Within account 7, each of its five jobs gets two of its ten turns.
  for (std::uint64_t id : {1, 3, 4, 5, 6}) EXPECT_EQ(perJob[id], 2) << id;
}

TEST(FairOrderTest, ANewAccountGoesFirstAndAnEndedJobIsForgotten) {
  FairOrder order;
  std::vector<FairOrder::Job> jobs{{.id = 1, .account = 7}, {.id = 2, .account = 7}};
  turns(order, jobs, 5);
  jobs.push_back({.id = 9, .account = 8});
  EXPECT_EQ(jobs[order.Order(jobs).front()].id, 9u);
  // Job 1 ends; when it (or a job of the same id) is runnable again it starts without a past.
  std::vector<FairOrder::Job> rest{{.id = 2, .account = 7}, {.id = 9, .account = 8}};
  order.Order(rest);
  std::vector<FairOrder::Job> again{{.id = 1, .account = 5}, {.id = 2, .account = 7}};
  EXPECT_EQ(again[order.Order(again).front()].id, 1u);
}

}  // namespace
}  // namespace qel::catalogue
