// Sliding windows of attempts (failed sign-ins, registrations ...) kept in the database, so every
// instance behind a load balancer counts the same attempts. The calls are awaited on the
// caller's executor; the background pruner waits in its own thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "config/config.hpp"
#include "core/result.hpp"
#include "core/task.hpp"
#include "core/time.hpp"
#include "db/pool.hpp"

namespace qel::auth {

// At most `limit` attempts within any `span`; a limit of 0 (or less) admits everything.
struct WindowRule {
  std::int64_t limit = 0;
  config::Duration span{0};
  bool active() const { return limit > 0 && span > config::Duration::zero(); }
};

struct Admission {
  bool admitted = true;
  // When refused: the whole seconds until the oldest counted attempt leaves the window.
  std::chrono::seconds retryAfter{0};
  // When admitted: the mark of the attempt just counted, for Forget.
  std::int64_t mark = 0;
};

class AttemptLimiter {
 public:
  // Larger limits are held to this many attempts per bucket (the stored list stays small).
  static constexpr std::int64_t kMaxLimit = 4096;

  // Starts a background pruner that deletes windows nobody counts in any more.
  explicit AttemptLimiter(db::Pool& db, Clock clock = SystemNow,
                          std::chrono::milliseconds pruneEvery = std::chrono::minutes(1));
  ~AttemptLimiter();
  AttemptLimiter(const AttemptLimiter&) = delete;
  AttemptLimiter& operator=(const AttemptLimiter&) = delete;

  // Counts one attempt in the bucket, or — when the window is full — counts nothing and says
  // when a slot frees. Concurrent calls on one bucket take turns on its row.
  Task<Result<Admission>> Admit(std::string bucket, WindowRule rule);
  // Takes back one attempt counted by Admit that turned out not to count.
  Task<Result<void>> Forget(std::string bucket, std::int64_t mark);
  // Empties the bucket.
  Task<Result<void>> Reset(std::string bucket);

  // The stored marks of each bucket, in the order asked (none for a bucket without a row). A
  // plain read: it waits on no lock, however many attempts of the same buckets run.
  Task<Result<std::vector<std::vector<std::int64_t>>>> Peek(std::vector<std::string> buckets);
  // One attempt now in each bucket, each keeping its marks for its span; one transaction that
  // locks the rows in key order, so two calls over the same buckets cannot deadlock.
  struct Counted {
    std::string bucket;
    config::Duration keep{0};
  };
  Task<Result<void>> Count(std::vector<Counted> buckets);
  // The limiter's clock in milliseconds since the epoch, the unit of the marks.
  std::int64_t NowMs() const;
  // Deletes the windows whose newest attempt has left its window; the number deleted.
  Task<Result<std::uint64_t>> Prune();

  // The stored key of a bucket: a digest of its kind and subject, so the table holds neither
  // e-mail addresses nor client addresses and every key has the same short length.
  static std::string BucketKey(std::string_view kind, std::string_view subject);

 private:
  Task<Result<Admission>> admitOnce(const std::string& key, const WindowRule& rule);
  Task<Result<void>> countOnce(const std::vector<Counted>& buckets);
  void pruneLoop(std::chrono::milliseconds every);

  db::Pool& db_;
  Clock clock_;
  std::mutex mu_;
  bool stopping_ = false;
  std::condition_variable wake_;
  std::thread pruner_;
};

}  // namespace qel::auth
