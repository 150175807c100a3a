// A limit on how much of one kind of work each account has running at once (machine
// translations), so one account cannot take a lane that every account shares. The counts live
// in this process: each instance of a fleet counts its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace qel::product {

class AccountSlots {
 public:
  // `perAccount` at least 1.
  explicit AccountSlots(size_t perAccount);
  AccountSlots(const AccountSlots&) = delete;
  AccountSlots& operator=(const AccountSlots&) = delete;

  // One slot of an account, given back when destroyed (from any thread).
  class Held {
   public:
    Held(Held&& other) noexcept;
    Held& operator=(Held&&) = delete;
    Held(const Held&) = delete;
    ~Held();

   private:
    friend class AccountSlots;
    Held(AccountSlots* owner, std::uint64_t account) : owner_(owner), account_(account) {}
    AccountSlots* owner_;
    std::uint64_t account_;
  };

  // A slot, or nullopt when the account already holds all of its own.
  std::optional<Held> TryTake(std::uint64_t account);
  // How many slots the account holds now.
  size_t InUse(std::uint64_t account) const;

 private:
  void release(std::uint64_t account);

  const size_t perAccount_;
  mutable std::mutex mu_;
  std::unordered_map<std::uint64_t, size_t> inUse_;  // accounts with at least one slot
};

}  // namespace qel::product
