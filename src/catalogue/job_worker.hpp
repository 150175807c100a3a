// One worker's step of a bulk translation: claim an item of a running job under a lease (SKIP
// LOCKED, so workers of every instance share the items and none takes one twice), translate
// its product as the one-product translation does, and leave a draft, a retry or a failure.
// The result is written only while the lease is still this worker's, so an item whose lease
// ran out and went to another worker never leaves two drafts.
#pragma once

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <deque>
#include <cstdint>
#include <optional>
#include <string>

#include "catalogue/job_settings.hpp"
#include "core/lane.hpp"
#include "core/result.hpp"
#include "core/task.hpp"
#include "db/pool.hpp"
#include "i18n/lang_service.hpp"
#include "model/product_description.hpp"
#include "product/openai_client.hpp"
#include "product/row_translation.hpp"

namespace qel::catalogue {

// A model answer of 429, 5xx or none at all is asked again, at most this often in all.
inline constexpr std::uint64_t kMaxAttempts = 3;

// The pause before the next attempt: the answer's Retry-After in seconds when it gives one
// (up to five minutes), otherwise 1 s, 2 s, ... doubling with each attempt made.
std::chrono::milliseconds RetryDelay(std::string_view retryAfter, std::uint64_t attemptsMade);

// The model calls a runner has in flight, at most TRANSLATE_JOB_CONCURRENCY: more workers than
// that claim and read their items meanwhile, so the database work of one item overlaps the model
// call of another. Used on the runner's one event loop only.
class ModelSlots {
 public:
  ModelSlots(boost::asio::io_context& io, size_t slots) : io_(io), free_(slots) {}
  Task<void> Acquire() {
    while (free_ == 0) {
      boost::asio::steady_timer wait(io_, boost::asio::steady_timer::time_point::max());
      waiting_.push_back(&wait);
      boost::system::error_code ec;
      co_await wait.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
      std::erase(waiting_, &wait);
    }
    --free_;
  }
  void Release() {
    ++free_;
    if (!waiting_.empty()) waiting_.front()->cancel();
  }

 private:
  boost::asio::io_context& io_;
  size_t free_;
  std::deque<boost::asio::steady_timer*> waiting_;  // first come, first served
};

class JobWorker {
 public:
  JobWorker(db::Pool& db, i18n::LangService& langs, const product::OpenAIClient& client,
            Lane& outgoing, const JobSettings& settings, ModelSlots& slots);

  // One item claimed and worked off; false when there was nothing to claim (or the day's
  // token budget is used up, which pauses the running jobs).
  Task<Result<bool>> RunOne();

 private:
  struct Claim {
    std::uint64_t itemID = 0;
    std::uint64_t jobID = 0;
    std::uint64_t productID = 0;
    std::uint64_t shopID = 0;
    std::uint64_t targetLangID = 0;
    std::uint64_t sourceLangID = 0;
    std::uint64_t attempts = 0;
    std::uint64_t createdBy = 0;
    std::string sourceDigest;
    std::string owner;  // this claim's lease token
  };

  // What became of a claimed item: "done" with its draft, "pending" again (a retry),
  // "failed" or "skipped" with the reason.
  struct Outcome {
    std::string state;
    std::string reason;
    std::optional<std::chrono::milliseconds> retryIn;
    std::uint64_t inputTokens = 0;
    std::uint64_t outputTokens = 0;
    std::string texts;      // done: the proposal as a JSON object of the eight fields
    std::string targetTag;  // done: the target's tag when the draft was made, "" when missing
    std::string flags;      // done: the checks' flags (JSON) ...
    std::string flagChecks; // ... and the names of their checks
    bool flagged = false;   // done: any check flagged it
    bool counted = true;    // false: given back unworked, no attempt made
  };

  Task<Result<bool>> budgetLeft();
  // The job still runs and the day's budget is not used up.
  Task<Result<bool>> stillWanted(const Claim& c);
  Task<Result<std::optional<Claim>>> claim();
  // What the model call needs, or the outcome when the item ends before it.
  struct Prepared {
    std::optional<Outcome> early;
    model::ProductDescription source;
    std::string isoCode;
    std::string targetTag;  // "" when the target row is missing
    product::TranslationGuide guide;  // the pair's glossary and the target's style
  };
  Task<Result<Prepared>> prepare(const Claim& c);
  static Outcome outcomeOf(const Claim& c, const Prepared& p, const product::RowTranslation& t);
  // Each writes only while the lease is still this claim's.
  Task<Result<void>> finishDone(const Claim& c, const Outcome& o);
  Task<Result<void>> finishOther(const Claim& c, const Outcome& o);

  db::Pool& db_;
  i18n::LangService& langs_;
  const product::OpenAIClient& client_;
  Lane& outgoing_;
  const JobSettings& settings_;
  ModelSlots& slots_;
};

}  // namespace qel::catalogue
