/*
 * Counts running work per account under one mutex. TryTake raises the count and hands out a Held,
 * whose destructor lowers it through release. A Held keeps a plain pointer to its AccountSlots,
 * which must outlive it.
 */
#include "product/account_slots.hpp"

#include <algorithm>
#include <utility>

namespace qel::product {

AccountSlots::AccountSlots(size_t perAccount) : perAccount_(std::max<size_t>(1, perAccount)) {}

// The source loses its owner, so a moved slot is given back once, not twice.
AccountSlots::Held::Held(Held&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)), account_(other.account_) {}

AccountSlots::Held::~Held() {
  if (owner_ != nullptr) owner_->release(account_);
}

std::optional<AccountSlots::Held> AccountSlots::TryTake(std::uint64_t account) {
  std::lock_guard lock(mu_);
  size_t& n = inUse_[account];
  if (n >= perAccount_) return std::nullopt;
  ++n;
  return Held(this, account);
}

size_t AccountSlots::InUse(std::uint64_t account) const {
  std::lock_guard lock(mu_);
  auto it = inUse_.find(account);
  return it == inUse_.end() ? 0 : it->second;
}

// An account without running work leaves the map, so it never grows with every account seen.
void AccountSlots::release(std::uint64_t account) {
  std::lock_guard lock(mu_);
  auto it = inUse_.find(account);
  if (it == inUse_.end()) return;
  if (--it->second == 0) inUse_.erase(it);
}

}  // namespace qel::product
