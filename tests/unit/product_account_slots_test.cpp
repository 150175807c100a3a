// The per-account limit of running translations: each account has its own slots, a slot comes
// back when its holder goes (also after a move), and concurrent takers never exceed the limit.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

#include "product/account_slots.hpp"

namespace qel::product {
namespace {

TEST(AccountSlots, EachAccountHasItsOwnLimit) {
  AccountSlots slots(2);
  auto a1 = slots.TryTake(1);
  auto a2 = slots.TryTake(1);
  ASSERT_TRUE(a1 && a2);
  EXPECT_FALSE(slots.TryTake(1));
  EXPECT_EQ(slots.InUse(1), 2u);
  auto b = slots.TryTake(2);
  EXPECT_TRUE(b) << "another account is not counted against the first";

  a1.reset();
  EXPECT_EQ(slots.InUse(1), 1u);
  {
    std::optional<AccountSlots::Held> moved(std::move(*a2));
    a2.reset();  // the moved-from holder gives nothing back
    EXPECT_EQ(slots.InUse(1), 1u);
  }
  EXPECT_EQ(slots.InUse(1), 0u);
  EXPECT_TRUE(slots.TryTake(1));
}

TEST(AccountSlots, ALimitBelowOneMeansOne) {
  AccountSlots slots(0);
  auto first = slots.TryTake(7);
  EXPECT_TRUE(first);
  EXPECT_FALSE(slots.TryTake(7));
}

TEST(AccountSlots, ConcurrentTakersNeverExceedTheLimit) {
  constexpr size_t kLimit = 3;
  AccountSlots slots(kLimit);
  std::atomic<size_t> inside{0};
  std::atomic<size_t> most{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        auto held = slots.TryTake(42);
        if (!held) continue;
        size_t now = ++inside;
        size_t seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        --inside;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_LE(most.load(), kLimit);
  EXPECT_EQ(slots.InUse(42), 0u);
}

}  // namespace
}  // namespace qel::product
