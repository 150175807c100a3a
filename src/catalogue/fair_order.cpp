/*
 * Sorts the runnable jobs by when their account and then the job itself last had a turn, using a
 * counter that Served advances and Order only reads.
 */
#include "catalogue/fair_order.hpp"

#include <algorithm>
#include <numeric>
#include <set>
#include <tuple>

namespace qel::catalogue {
namespace {

// 0 (never served) for what is not in the map.
std::uint64_t tickOf(const std::map<std::uint64_t, std::uint64_t>& served, std::uint64_t key) {
  auto it = served.find(key);
  return it == served.end() ? 0 : it->second;
}

void keepOnly(std::map<std::uint64_t, std::uint64_t>& served, const std::set<std::uint64_t>& keys) {
  std::erase_if(served, [&](const auto& entry) { return !keys.contains(entry.first); });
}

}  // namespace

std::vector<std::size_t> FairOrder::Order(const std::vector<Job>& runnable) {
  std::set<std::uint64_t> jobs, accounts;
  for (const Job& j : runnable) {
    jobs.insert(j.id);
    accounts.insert(j.account);
  }
  // A job or account missing from one call loses its tick, so it counts as never served when it
  // returns.
  keepOnly(jobServed_, jobs);
  keepOnly(accountServed_, accounts);
  std::vector<std::size_t> order(runnable.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  auto key = [&](std::size_t i) {
    const Job& j = runnable[i];
    // With account 7 last served at tick 5 and account 9 at tick 3, all jobs of 9 come first; the
    // id settles equal ticks.
    return std::make_tuple(tickOf(accountServed_, j.account), tickOf(jobServed_, j.id), j.id);
  };
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return key(a) < key(b); });
  return order;
}

void FairOrder::Served(const Job& job) {
  ++tick_;
  accountServed_[job.account] = tick_;
  jobServed_[job.id] = tick_;
}

}  // namespace qel::catalogue
