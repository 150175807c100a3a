#include "catalogue/lease_keeper.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>

#include "core/log.hpp"
#include "core/task.hpp"

// g++ 12 takes Asio's recycling frame allocator (aligned_alloc behind a class operator new) for a
// mismatch with its class operator delete in some coroutines; they are a pair.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace qel::catalogue {

struct LeaseKeeper::State {
  explicit State(boost::asio::any_io_executor executor) : timer(std::move(executor)) {}
  boost::asio::steady_timer timer;
  bool stopped = false;
  bool lost = false;
};

namespace {

// Shares the state with the keeper, so it outlives the keeper while a renewal is under way.
Task<void> renew(std::shared_ptr<LeaseKeeper::State> s, db::Pool& db, std::uint64_t itemID,
                 std::string owner, std::chrono::milliseconds lease);

}  // namespace

std::chrono::milliseconds LeaseKeeper::RenewEvery(std::chrono::milliseconds lease) {
  return std::max<std::chrono::milliseconds>(lease / 3, std::chrono::milliseconds(100));
}

LeaseKeeper::LeaseKeeper(boost::asio::any_io_executor executor, db::Pool& db,
                         std::uint64_t itemID, std::string owner, std::chrono::milliseconds lease)
    : state_(std::make_shared<State>(executor)) {
  boost::asio::co_spawn(executor, renew(state_, db, itemID, std::move(owner), lease),
                        boost::asio::detached);
}

LeaseKeeper::~LeaseKeeper() {
  state_->stopped = true;
  state_->timer.cancel();
}

bool LeaseKeeper::Lost() const { return state_->lost; }

namespace {

Task<void> renew(std::shared_ptr<LeaseKeeper::State> s, db::Pool& db, std::uint64_t itemID,
                 std::string owner, std::chrono::milliseconds lease) {
  const auto leaseMicros = static_cast<std::int64_t>(lease.count()) * 1000;
  while (!s->stopped) {
    s->timer.expires_after(LeaseKeeper::RenewEvery(lease));
    boost::system::error_code ec;
    co_await s->timer.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
    if (s->stopped) break;
    auto renewed = co_await db.execAsync(
        "UPDATE qel_translation_job_items SET lease_until = NOW(3) + INTERVAL ? MICROSECOND "
        "WHERE id = ? AND state = 'running' AND lease_owner = ?",
        db::Params(leaseMicros, itemID, owner));
    if (!renewed) {
      // Tried again at the next round: the lease still holds for two more of them.
      log::Warn("failed to renew a translation item's lease",
                {{"item", std::to_string(itemID)}, {"error", renewed.error().text()}});
      continue;
    }
    if (renewed->affectedRows == 0 && !s->stopped) {
      s->lost = true;
      break;
    }
  }
}

}  // namespace
}  // namespace qel::catalogue
