// bcrypt_rate: how many cost-10 bcrypt verifications per second this machine does on all its
// cores — the ceiling under any password sign-in benchmark.
// Usage: bcrypt_rate [seconds=3] [threads=all cores]; prints "<verifications per second>".
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "auth/password_hash.hpp"

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
  unsigned threads = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2]))
                              : std::thread::hardware_concurrency();
  // atof and atoi give 0 for text that is no number, and hardware_concurrency may give 0 when the
  // count is unknown; each of these ends in the usage text.
  if (seconds <= 0 || threads == 0) {
    std::fprintf(stderr, "usage: bcrypt_rate [seconds] [threads]\n");
    return 2;
  }
  // Made before the clock starts, so the cost of hashing stays out of the rate. The workers share
  // this one hash and only read it.
  auto hash = qel::auth::HashPassword("DemoPassword1", qel::auth::kBcryptCost);
  if (!hash) {
    std::fprintf(stderr, "bcrypt_rate: %s\n", hash.error().text().c_str());
    return 1;
  }

  std::atomic<bool> stop{false};
  std::atomic<long> done{0};
  std::atomic<bool> wrong{false};
  std::vector<std::thread> pool;
  auto start = std::chrono::steady_clock::now();
  for (unsigned i = 0; i < threads; ++i) {
    pool.emplace_back([&] {
      while (!stop.load(std::memory_order_relaxed)) {
        if (!qel::auth::CheckPassword(*hash, "DemoPassword1")) wrong = true;
        done.fetch_add(1, std::memory_order_relaxed);
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop = true;
  for (auto& t : pool) t.join();
  // Taken after the joins: a worker still finishes and counts the verification it is in when stop
  // is set, so that extra time belongs in the divisor. With 8 counted in 3.2 s the result is 2.5,
  // not 8 / 3 = 2.7.
  double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (wrong) {
    std::fprintf(stderr, "bcrypt_rate: verification failed\n");
    return 1;
  }
  std::printf("%.1f\n", static_cast<double>(done.load()) / elapsed);
  return 0;
}
