/*
 * Counts attempts in sliding windows, with one row per bucket in qel_attempt_windows that lists
 * the times of its attempts in milliseconds, the marks. Admit checks and records an attempt in one
 * transaction under the row's lock, while Peek only reads and Count records later, for callers
 * that decide in between. Forget takes back one mark and Reset the whole bucket. No counts are
 * kept in memory, so instances on one database share them. A thread started by the constructor
 * deletes expired rows until the destructor stops it.
 */
#include "auth/attempt_limiter.hpp"

#include <algorithm>
#include <charconv>
#include <vector>

#include "auth/crypto.hpp"

namespace qel::auth {
namespace {

using std::chrono::milliseconds;

// Must equal the LIMIT written in Prune's SQL: a batch smaller than this is taken as the last one.
// With 20 batches a run deletes at most 10,000 rows.
constexpr std::uint64_t kPruneBatch = 500;
constexpr int kMaxPruneBatches = 20;

std::int64_t toMs(Time t) {
  return std::chrono::duration_cast<milliseconds>(t.time_since_epoch()).count();
}
Time fromMs(std::int64_t ms) {
  return Time(std::chrono::duration_cast<Time::duration>(milliseconds(ms)));
}
std::int64_t spanMs(const WindowRule& rule) {
  // At least 1 ms, because with a span of 0 inWindow would drop even a mark set at this very
  // moment.
  return std::max<std::int64_t>(1, std::chrono::duration_cast<milliseconds>(rule.span).count());
}

// Every well-formed mark of the stored list; the text comes from the database and is read
// defensively (anything that is not a number is skipped).
std::vector<std::int64_t> parseMarks(std::string_view text) {
  std::vector<std::int64_t> marks;
  while (!text.empty()) {
    size_t comma = text.find(',');
    std::string_view item = text.substr(0, comma);
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), v);
    // from_chars stops at the first character that does not fit, so the end test is what rejects
    // "12x". The text "1000,x,2000" gives 1000 and 2000. Zero is skipped, as Forget takes a mark
    // of 0 for no attempt.
    if (ec == std::errc() && end == item.data() + item.size() && v > 0) marks.push_back(v);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return marks;
}

// The marks inside the window ending now, oldest first. Marks of another instance whose clock
// runs ahead count, but never more than one window ahead.
std::vector<std::int64_t> inWindow(std::string_view text, std::int64_t now, std::int64_t span) {
  std::vector<std::int64_t> marks = parseMarks(text);
  // With now at 100000 and a span of 60000, the marks from 40001 to 160000 stay.
  std::erase_if(marks, [&](std::int64_t m) { return m <= now - span || m > now + span; });
  std::sort(marks.begin(), marks.end());
  // The sort has to come first: cutting from the front then drops the oldest marks and keeps the
  // newest kMaxLimit.
  if (marks.size() > static_cast<size_t>(AttemptLimiter::kMaxLimit)) {
    marks.erase(marks.begin(), marks.end() - AttemptLimiter::kMaxLimit);
  }
  return marks;
}

std::string joinMarks(const std::vector<std::int64_t>& marks) {
  std::string out;
  for (std::int64_t m : marks) {
    if (!out.empty()) out += ',';
    out += std::to_string(m);
  }
  return out;
}

std::chrono::seconds wholeSecondsUntil(std::int64_t ms) {
  // Rounds up, so that a client who waits as told is not back too early: 1001 ms gives 2 seconds.
  // Zero or less gives 1.
  return std::chrono::seconds(std::max<std::int64_t>(1, (ms + 999) / 1000));
}

}  // namespace

AttemptLimiter::AttemptLimiter(db::Pool& db, Clock clock, milliseconds pruneEvery)
    : db_(db), clock_(std::move(clock)) {
  // Started in the body, when all members the thread uses are initialized. It holds `this`, so the
  // object must stay at its address.
  pruner_ = std::thread([this, pruneEvery] { pruneLoop(pruneEvery); });
}

AttemptLimiter::~AttemptLimiter() {
  {
    // Set under the mutex, so the change cannot slip in between the pruner's test and its wait,
    // where the wake-up would be lost. The join then waits for a prune still running.
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  wake_.notify_all();
  pruner_.join();
}

std::string AttemptLimiter::BucketKey(std::string_view kind, std::string_view subject) {
  std::string text(kind);
  // The separator keeps "ab" with "c" apart from "a" with "bc". The hash gives keys of one length,
  // however long the subject is.
  text += '\n';
  text += subject;
  return Sha256Hex(text);
}

Task<Result<Admission>> AttemptLimiter::Admit(std::string bucket, WindowRule rule) {
  // An inactive rule admits without touching the database.
  if (!rule.active()) co_return Admission{};
  auto first = co_await admitOnce(bucket, rule);
  // Two first attempts on a new bucket can deadlock on its row; the loser simply goes again.
  if (first || first.error().is(db::ErrNoDatabase)) co_return first;
  co_return co_await admitOnce(bucket, rule);
}

Task<Result<Admission>> AttemptLimiter::admitOnce(const std::string& key, const WindowRule& rule) {
  const std::int64_t now = toMs(clock_());
  const std::int64_t span = spanMs(rule);
  // inWindow keeps no more than kMaxLimit marks, so a higher limit could never be reached.
  const std::int64_t limit = std::min(rule.limit, kMaxLimit);
  Admission out;
  auto done = co_await db_.transactionAsync([&](db::Pool::AsyncTx& tx) -> Task<Result<void>> {
    out = Admission{};  // a transaction run again starts afresh
    // The upsert locks the bucket's row (new or not) until commit: callers take turns.
    QEL_CO_TRY_VOID(
        co_await tx.exec("INSERT INTO qel_attempt_windows (bucket, hits, expires_at) "
                         "VALUES (?, '', ?) ON DUPLICATE KEY UPDATE bucket = bucket",
                         db::Params(key, fromMs(now + span))));
    QEL_CO_TRY(std::vector<db::Row> rows,
               co_await tx.query("SELECT hits FROM qel_attempt_windows WHERE bucket = ? FOR UPDATE",
                                 db::Params(key)));
    std::vector<std::int64_t> marks = inWindow(rows.empty() ? "" : rows[0].str(0), now, span);
    if (static_cast<std::int64_t>(marks.size()) >= limit) {
      out.admitted = false;
      // The attempt is allowed again once fewer than `limit` marks remain. With limit 3, span
      // 60000, now 100000 and marks 50000, 60000 and 70000, the first must go, which takes 10000
      // ms, so 10 seconds. The cap at one span is for marks ahead of this clock. A refused attempt
      // adds no mark, so retrying does not prolong the wait.
      std::int64_t oldestThatMustGo = marks[marks.size() - static_cast<size_t>(limit)];
      out.retryAfter = wholeSecondsUntil(std::min(oldestThatMustGo + span - now, span));
      co_return Result<void>{};
    }
    marks.push_back(now);
    out.mark = now;
    QEL_CO_TRY_VOID(
        co_await tx.exec("UPDATE qel_attempt_windows SET hits = ?, expires_at = ? WHERE bucket = ?",
                         db::Params(joinMarks(marks), fromMs(marks.back() + span), key)));
    co_return Result<void>{};
  });
  if (!done) co_return Fail(done.error());
  co_return out;
}

Task<Result<void>> AttemptLimiter::Forget(std::string bucket, std::int64_t mark) {
  if (mark == 0) co_return Result<void>{};
  co_return co_await db_.transactionAsync([&](db::Pool::AsyncTx& tx) -> Task<Result<void>> {
    QEL_CO_TRY(std::vector<db::Row> rows,
               co_await tx.query("SELECT hits FROM qel_attempt_windows WHERE bucket = ? FOR UPDATE",
                                 db::Params(bucket)));
    // A row already pruned or reset leaves nothing to take back, which counts as success.
    if (rows.empty()) co_return Result<void>{};
    std::vector<std::int64_t> marks = parseMarks(rows[0].str(0));
    auto it = std::find(marks.begin(), marks.end(), mark);
    if (it == marks.end()) co_return Result<void>{};
    // Removes a single entry, so another attempt counted in the same millisecond stays.
    marks.erase(it);
    QEL_CO_TRY_VOID(co_await tx.exec("UPDATE qel_attempt_windows SET hits = ? WHERE bucket = ?",
                                     db::Params(joinMarks(marks), bucket)));
    co_return Result<void>{};
  });
}

Task<Result<void>> AttemptLimiter::Reset(std::string bucket) {
  QEL_CO_TRY_VOID(co_await db_.execAsync("DELETE FROM qel_attempt_windows WHERE bucket = ?",
                                         db::Params(std::move(bucket))));
  co_return Result<void>{};
}

std::int64_t AttemptLimiter::NowMs() const { return toMs(clock_()); }

Task<Result<std::vector<std::vector<std::int64_t>>>> AttemptLimiter::Peek(
    std::vector<std::string> buckets) {
  // The lists line up with the requested buckets, and one without a row stays empty. The marks are
  // returned as stored, not cut to a window, which is left to the caller.
  std::vector<std::vector<std::int64_t>> marks(buckets.size());
  // Needed because an IN list without entries is not valid SQL.
  if (buckets.empty()) co_return marks;
  std::string sql = "SELECT bucket, hits FROM qel_attempt_windows WHERE bucket IN (?";
  for (size_t i = 1; i < buckets.size(); ++i) sql += ", ?";
  sql += ")";
  std::vector<db::Param> params(buckets.begin(), buckets.end());
  QEL_CO_TRY(std::vector<db::Row> rows, co_await db_.queryAsync(sql, params));
  for (const db::Row& row : rows) {
    std::string key = row.str(0);
    for (size_t i = 0; i < buckets.size(); ++i) {
      if (buckets[i] == key) marks[i] = parseMarks(row.str(1));
    }
  }
  co_return marks;
}

Task<Result<void>> AttemptLimiter::Count(std::vector<Counted> buckets) {
  // Calls that share buckets thus lock the rows in the same order. If one took A then B and
  // another B then A, each could wait for the other.
  std::sort(buckets.begin(), buckets.end(),
            [](const Counted& a, const Counted& b) { return a.bucket < b.bucket; });
  if (buckets.empty()) co_return Result<void>{};
  auto first = co_await countOnce(buckets);
  // As in Admit: two first attempts on a new bucket can deadlock; the loser goes again.
  if (first || first.error().is(db::ErrNoDatabase)) co_return first;
  co_return co_await countOnce(buckets);
}

Task<Result<void>> AttemptLimiter::countOnce(const std::vector<Counted>& buckets) {
  const std::int64_t now = toMs(clock_());
  // One transaction for all buckets, so a failure is counted in each of them or in none.
  co_return co_await db_.transactionAsync([&](db::Pool::AsyncTx& tx) -> Task<Result<void>> {
    for (const Counted& b : buckets) {
      const std::int64_t span = std::max<std::int64_t>(
          1, std::chrono::duration_cast<milliseconds>(b.keep).count());
      QEL_CO_TRY_VOID(
          co_await tx.exec("INSERT INTO qel_attempt_windows (bucket, hits, expires_at) "
                           "VALUES (?, '', ?) ON DUPLICATE KEY UPDATE bucket = bucket",
                           db::Params(b.bucket, fromMs(now + span))));
      QEL_CO_TRY(
          std::vector<db::Row> rows,
          co_await tx.query("SELECT hits FROM qel_attempt_windows WHERE bucket = ? FOR UPDATE",
                            db::Params(b.bucket)));
      std::vector<std::int64_t> marks = inWindow(rows.empty() ? "" : rows[0].str(0), now, span);
      // Unlike Admit this never refuses: a full list gives up its oldest mark, so the newest
      // attempt is recorded and the text stays bounded.
      if (marks.size() >= static_cast<size_t>(kMaxLimit)) marks.erase(marks.begin());
      marks.push_back(now);
      // A mark from a clock running ahead can be later than now. Sorting puts the latest last, and
      // the expiry below is computed from it.
      std::sort(marks.begin(), marks.end());
      QEL_CO_TRY_VOID(co_await tx.exec(
          "UPDATE qel_attempt_windows SET hits = ?, expires_at = ? WHERE bucket = ?",
          db::Params(joinMarks(marks), fromMs(marks.back() + span), b.bucket)));
    }
    co_return Result<void>{};
  });
}

Task<Result<std::uint64_t>> AttemptLimiter::Prune() {
  std::uint64_t total = 0;
  // Small batches keep each delete's locks short; requests never wait behind a long one.
  for (int i = 0; i < kMaxPruneBatches; ++i) {
    QEL_CO_TRY(db::ExecResult r,
               co_await db_.execAsync("DELETE FROM qel_attempt_windows WHERE expires_at < ? "
                                      "ORDER BY expires_at LIMIT 500",
                                      db::Params(clock_())));
    total += r.affectedRows;
    // A batch that was not full means no expired rows were left.
    if (r.affectedRows < kPruneBatch) break;
  }
  co_return total;
}

void AttemptLimiter::pruneLoop(milliseconds every) {
  std::unique_lock lock(mu_);
  for (;;) {
    // Returns true only when stopping; a timeout gives false and leads to the next prune.
    if (wake_.wait_for(lock, every, [this] { return stopping_; })) return;
    // Released during the database work, so the destructor can set stopping_ without waiting for
    // the lock.
    lock.unlock();
    // A database that was never reached has nothing to prune, and every try would be logged.
    if (db_.everConnected()) (void)RunSync(Prune());
    lock.lock();
  }
}

}  // namespace qel::auth
