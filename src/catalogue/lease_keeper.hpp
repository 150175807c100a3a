// Keeps a claimed item's lease while its worker still has the item: renewed every third of
// TRANSLATE_JOB_LEASE, so an item that waits for a model slot and then a slow model (with its
// retries) longer than the lease is not claimed by another worker meanwhile. Only the death of
// the instance (or a database out of reach for a whole lease) lets the lease run out. A renewal
// that finds the lease gone stops; the worker's result is then not written, as for any lost lease.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "db/pool.hpp"

namespace qel::catalogue {

class LeaseKeeper {
 public:
  // Starts renewing the lease `owner` holds on item `itemID`; the renewals run on `executor`.
  LeaseKeeper(boost::asio::any_io_executor executor, db::Pool& db, std::uint64_t itemID,
              std::string owner, std::chrono::milliseconds lease);
  // Stops renewing (a renewal under way ends by itself; it changes nothing once the item is
  // finished, since it only extends a running item's lease held by this owner).
  ~LeaseKeeper();
  LeaseKeeper(const LeaseKeeper&) = delete;
  LeaseKeeper& operator=(const LeaseKeeper&) = delete;

  // A renewal found the item no longer leased to this owner.
  bool Lost() const;

  // How often a lease of this length is renewed.
  static std::chrono::milliseconds RenewEvery(std::chrono::milliseconds lease);

  // Shared by the keeper and its renewals.
  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace qel::catalogue
