/*
 * Takes one item of a translation job from claim to result. RunOne checks the day's token budget,
 * claims an item in a transaction, waits for a model slot, checks again that the job is wanted,
 * reads the texts, calls the model and stores what came of it. Instances share their state through
 * the database: the lease token written by claim() is what both finish methods compare before they
 * write, so a worker that lost its item changes nothing on it. An error after the claim leaves the
 * item 'running', and a later claim takes it over once its lease has run out.
 */
#include "catalogue/job_worker.hpp"

#include <openssl/rand.h>

#include <boost/asio/this_coro.hpp>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

#include <algorithm>
#include <charconv>

#include "catalogue/draft_flags.hpp"
#include "catalogue/jobs.hpp"
#include "catalogue/lease_keeper.hpp"
#include "catalogue/supersede_drafts.hpp"
#include "catalogue/translation_guides.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "model/product_description_row.hpp"
#include "product/product_description_service.hpp"
#include "product/row_translation.hpp"
#include "product/text_basis.hpp"
#include "product/text_states.hpp"
#include "product/texts_tag.hpp"
#include "product/writable_texts.hpp"

// g++ 12 takes Asio's recycling frame allocator (aligned_alloc behind a class operator new) for a
// mismatch with its class operator delete in some coroutines of this file; they are a pair.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace qel::catalogue {
namespace {

constexpr std::chrono::seconds kLongestRetryAfter{300};
constexpr std::chrono::seconds kLongestBackoff{60};
// Runnable jobs read per claim (each account has at most kMaxOpenJobsPerAccount open), tried in
// the fair order: a job whose items are all taken makes way for the next.
constexpr std::int64_t kJobsPerClaim = 1000;
constexpr size_t kMaxReasonBytes = 250;

// A fresh token for each claim, not for each worker: if the same worker claims an item again, its
// earlier claim no longer matches.
std::string leaseToken() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) {
    // The token only tells this claim from another one; a clock-based one still does.
    auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    std::memcpy(bytes, &now, std::min(sizeof now, sizeof bytes));
  }
  return HexEncode(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

std::string shortReason(std::string reason) {
  if (reason.size() > kMaxReasonBytes) reason.resize(kMaxReasonBytes);
  // Cut at a character boundary, never inside one.
  while (!reason.empty() && (static_cast<unsigned char>(reason.back()) & 0xC0) == 0x80) {
    reason.pop_back();
  }
  if (!reason.empty() && (static_cast<unsigned char>(reason.back()) & 0x80) != 0) {
    reason.pop_back();
  }
  return reason;
}

std::string textsJson(const model::ProductDescription& p) {
  boost::json::object o;
  for (std::string_view field : product::kWritableFields) {
    o[field] = product::TextOf(p, field);
  }
  return boost::json::serialize(o);
}

// prepare() reads the digest as column 15, so it has to stay right behind the description columns,
// and a change in their number has to be made there too.
const std::string& sourceRowSql() {
  static const std::string sql =
      std::string("SELECT ") + std::string(model::kProductDescriptionColumns) + ", " +
      product::TextsDigestSql("ps_product_lang") +
      " FROM ps_product_lang WHERE id_product = ? AND id_shop = ? AND id_lang = ?";
  return sql;
}

const std::string& targetRowSql() {
  static const std::string sql =
      std::string("SELECT ") + std::string(model::kProductDescriptionColumns) +
      " FROM ps_product_lang WHERE id_product = ? AND id_shop = ? AND id_lang = ?";
  return sql;
}

}  // namespace

// Only a plain number of seconds counts as Retry-After: "7" gives 7 s and "900" is cut to 300 s,
// while an empty text, a date or "7s" falls to the backoff. There attempt 1 gives 1 s, 2 gives 2 s
// and 3 gives 4 s; the shift stops at 6, and its 64 s are cut to 60 s.
std::chrono::milliseconds RetryDelay(std::string_view retryAfter, std::uint64_t attemptsMade) {
  std::string_view v = TrimSpace(retryAfter);
  std::uint64_t seconds = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), seconds);
  if (!v.empty() && ec == std::errc() && end == v.data() + v.size()) {
    return std::chrono::seconds(std::min<std::uint64_t>(seconds, kLongestRetryAfter.count()));
  }
  std::uint64_t shift = std::min<std::uint64_t>(attemptsMade > 0 ? attemptsMade - 1 : 0, 6);
  return std::min<std::chrono::milliseconds>(std::chrono::seconds(1) * (1 << shift),
                                             kLongestBackoff);
}

JobWorker::JobWorker(db::Pool& db, i18n::LangService& langs, const product::OpenAIClient& client,
                     Lane& outgoing, const JobSettings& settings, ModelSlots& slots)
    : db_(db),
      langs_(langs),
      client_(client),
      outgoing_(outgoing),
      settings_(settings),
      slots_(slots) {}

Task<Result<bool>> JobWorker::RunOne() {
  // Asked before the claim, so that a used-up budget leaves the items untouched.
  QEL_CO_TRY(bool budget, co_await budgetLeft());
  if (!budget) co_return false;
  QEL_CO_TRY(std::optional<Claim> claimed, co_await claim());
  if (!claimed) co_return false;
  // The keeper lives until RunOne returns, so it spans the wait for a slot, the model call and the
  // write of the result.
  LeaseKeeper lease(co_await boost::asio::this_coro::executor, db_, claimed->itemID,
                    claimed->owner, settings_.lease);
  // The item waits for a model slot with its lease; what it reads and whether it still goes
  // ahead (the job paused, the budget used up meanwhile) is decided once it has one.
  co_await slots_.Acquire();
  // A destructor gives the slot back on each way out, the error returns inside QEL_CO_TRY
  // included; a slot not returned would be lost to the other loops for good.
  struct Release {
    ModelSlots& slots;
    ~Release() { slots.Release(); }
  } release{slots_};
  // Another worker has the item now (this one could not renew in time): leave it to that one.
  if (lease.Lost()) co_return true;
  Outcome outcome;
  QEL_CO_TRY(bool wanted, co_await stillWanted(*claimed));
  if (!wanted) {
    // With counted false, finishOther leaves the attempts as they were, and without retryIn the
    // item is due again at once.
    outcome = Outcome{.state = "pending", .counted = false};
  } else {
    QEL_CO_TRY(Prepared prepared, co_await prepare(*claimed));
    if (prepared.early) {
      outcome = std::move(*prepared.early);
    } else {
      product::RowTranslation t =
          co_await product::TranslateRow(client_, outgoing_, prepared.isoCode, prepared.source,
                                         prepared.guide);
      outcome = outcomeOf(*claimed, prepared, t);
    }
  }
  if (outcome.state == "done") {
    QEL_CO_TRY_VOID(co_await finishDone(*claimed, outcome));
  } else {
    QEL_CO_TRY_VOID(co_await finishOther(*claimed, outcome));
  }
  co_return true;
}

// Besides answering, this changes the jobs: a used-up budget pauses them, and a call with budget
// left resumes those paused for it, but none paused for another reason. On resuming, started_at
// tells whether a job goes back to 'queued' or 'running'.
Task<Result<bool>> JobWorker::budgetLeft() {
  if (settings_.dailyTokenBudget == 0) co_return true;
  // Tokens count on the day their item finishes, since a retry clears finished_at: 300 tokens of a
  // first try and 500 of a second count as 800 on the day the second ends the item.
  auto used = co_await db_.queryOneAsync(
      "SELECT COALESCE(SUM(input_tokens + output_tokens), 0) FROM qel_translation_job_items "
      "WHERE finished_at >= CURDATE()");
  if (!used) co_return Fail(wrap("failed to read the day's tokens", used.error()));
  if (used->u64(0) >= settings_.dailyTokenBudget) {
    // The pause goes through the jobs table, so it holds for the workers of other instances as
    // well; affectedRows keeps the log to a call that changed something.
    auto paused = co_await db_.execAsync(
        "UPDATE qel_translation_jobs SET state = 'paused', pause_reason = 'budget' "
        "WHERE state IN ('queued', 'running')");
    if (!paused) co_return Fail(wrap("failed to pause the jobs", paused.error()));
    if (paused->affectedRows > 0) {
      log::Info("translation jobs paused: the day's token budget is used",
                {{"jobs", std::to_string(paused->affectedRows)}});
    }
    co_return false;
  }
  // A new day: what the budget paused goes on by itself.
  auto resumed = co_await db_.execAsync(
      "UPDATE qel_translation_jobs SET state = IF(started_at IS NULL, 'queued', 'running'), "
      "pause_reason = NULL WHERE state = 'paused' AND pause_reason = 'budget'");
  if (!resumed) co_return Fail(wrap("failed to resume the jobs", resumed.error()));
  co_return true;
}

Task<Result<bool>> JobWorker::stillWanted(const Claim& c) {
  auto job = co_await db_.queryAsync("SELECT state FROM qel_translation_jobs WHERE id = ?",
                                     db::Params(c.jobID));
  if (!job) co_return Fail(wrap("failed to read the job", job.error()));
  // claim() leaves a queued job 'running', so another state means that the job was paused,
  // cancelled or finished meanwhile; a deleted job counts as unwanted too.
  if (job->empty() || job->front().str(0) != "running") co_return false;
  co_return co_await budgetLeft();
}

Task<Result<std::optional<JobWorker::Claim>>> JobWorker::claim() {
  std::optional<Claim> out;
  std::string owner = leaseToken();
  // The statements take microseconds: a lease of two minutes is 120000 ms and becomes 120000000.
  auto leaseMicros = static_cast<std::int64_t>(settings_.lease.count()) * 1000;
  db::Pool::AsyncWork work = [&](db::Pool::AsyncTx& tx) -> Task<Result<void>> {
    // out lives outside the work, so a repeated run must not find the item of an earlier one.
    out.reset();
    QEL_CO_TRY(std::vector<db::Row> jobs,
               co_await tx.query("SELECT id, source_lang, created_by FROM qel_translation_jobs "
                                 "WHERE state IN ('queued', 'running') ORDER BY id LIMIT ?",
                                 db::Params(kJobsPerClaim)));
    std::vector<FairOrder::Job> runnable;
    for (const db::Row& job : jobs) runnable.push_back({.id = job.u64(0), .account = job.u64(2)});
    for (size_t index : fairOrder_.Order(runnable)) {
      const db::Row& job = jobs[index];
      fairOrder_.Served(runnable[index]);
      // Waiting items in the index's order, so the scan stops at the first one not locked by
      // another claim; then items whose worker's lease ran out (an instance that died).
      QEL_CO_TRY(std::vector<db::Row> items,
                 co_await tx.query(
                     "SELECT id, id_product, id_shop, target_lang, attempts, source_digest FROM "
                     "qel_translation_job_items FORCE INDEX (idx_qel_translation_job_items_claim) "
                     "WHERE job_id = ? AND state = 'pending' AND next_attempt_at <= NOW(3) "
                     "ORDER BY next_attempt_at, id LIMIT 1 FOR UPDATE SKIP LOCKED",
                     db::Params(job.u64(0))));
      // A lapsed item is looked for only when this job has no waiting item that is due and free.
      // Its row is still 'running', but lease_until has passed without being renewed.
      if (items.empty()) {
        QEL_CO_TRY(items, co_await tx.query(
                              "SELECT id, id_product, id_shop, target_lang, attempts, "
                              "source_digest FROM qel_translation_job_items FORCE INDEX "
                              "(idx_qel_translation_job_items_claim) WHERE job_id = ? AND state = "
                              "'running' AND lease_until < NOW(3) ORDER BY id LIMIT 1 FOR UPDATE "
                              "SKIP LOCKED",
                              db::Params(job.u64(0))));
      }
      if (items.empty()) continue;
      const db::Row& item = items.front();
      // The row stays locked until the commit, so no other claim can take it between the SELECT
      // and this write. Overwriting lease_owner is what shuts out a former holder: its finish
      // statements no longer find their token.
      QEL_CO_TRY_VOID(co_await tx.exec(
          "UPDATE qel_translation_job_items SET state = 'running', lease_owner = ?, "
          "lease_until = NOW(3) + INTERVAL ? MICROSECOND WHERE id = ?",
          db::Params(owner, leaseMicros, item.u64(0))));
      QEL_CO_TRY_VOID(co_await tx.exec(
          "UPDATE qel_translation_jobs SET state = 'running', started_at = COALESCE(started_at, "
          "NOW(3)) WHERE id = ? AND state = 'queued'",
          db::Params(job.u64(0))));
      out = Claim{.itemID = item.u64(0),
                  .jobID = job.u64(0),
                  .productID = item.u64(1),
                  .shopID = item.u64(2),
                  .targetLangID = item.u64(3),
                  .sourceLangID = job.u64(1),
                  .attempts = item.u64(4),
                  .createdBy = job.u64(2),
                  .sourceDigest = item.str(5),
                  .owner = owner};
      break;
    }
    co_return Result<void>{};
  };
  // An item filled into out counts only once the transaction has committed, hence the error check
  // before it is returned.
  auto done = co_await db_.transactionAsync(work);
  if (!done) co_return Fail(wrap("failed to claim a translation item", done.error()));
  co_return out;
}

Task<Result<JobWorker::Prepared>> JobWorker::prepare(const Claim& c) {
  Prepared p;
  auto rows = co_await db_.queryAsync(sourceRowSql(),
                                      db::Params(c.productID, c.shopID, c.sourceLangID));
  if (!rows) co_return Fail(wrap("failed to read the source texts", rows.error()));
  if (rows->empty()) {
    p.early = Outcome{.state = "skipped", .reason = "the source text is gone"};
    co_return p;
  }
  p.source = model::ProductDescriptionFromRow(rows->front());
  // The digest stored with the item is compared before anything is spent on the model. A changed
  // source ends the item as 'skipped', which counts no attempt.
  if (rows->front().str(15) != c.sourceDigest) {
    p.early = Outcome{.state = "skipped",
                      .reason = "the source text changed after the job was made"};
    co_return p;
  }
  auto target = co_await langs_.GetLanguageByIdAsync(c.targetLangID);
  if (!target) {
    p.early = Outcome{.state = "failed", .reason = "the target language is gone"};
    co_return p;
  }
  p.isoCode = target->IsoCode;
  TermPair pair{c.shopID, c.sourceLangID, c.targetLangID};
  QEL_CO_TRY(p.guide, co_await LoadTranslationGuide(db_, pair));
  // Read before the model call, so the tag stored with the draft describes the target as it stood
  // then; without a row it stays empty.
  auto current = co_await db_.queryAsync(targetRowSql(),
                                         db::Params(c.productID, c.shopID, c.targetLangID));
  if (!current) co_return Fail(wrap("failed to read the target texts", current.error()));
  if (!current->empty()) {
    p.targetTag = product::ProductTextsTag(model::ProductDescriptionFromRow(current->front()));
  }
  co_return p;
}

JobWorker::Outcome JobWorker::outcomeOf(const Claim& c, const Prepared& p,
                                        const product::RowTranslation& t) {
  // Tokens are carried into failed and retried outcomes too, because the budget counts them.
  Outcome out{.inputTokens = t.inputTokens, .outputTokens = t.outputTokens};
  if (t.texts) {
    out.state = "done";
    out.texts = textsJson(*t.texts);
    StoredFlags flags = DraftFlags(p.source, *t.texts, p.guide.terms);
    out.flags = std::move(flags.json);
    out.flagChecks = std::move(flags.checks);
    out.flagged = flags.flagged;
    out.targetTag = p.targetTag;
    return out;
  }
  out.reason = shortReason(t.reason);
  // The call just made is counted in: with kMaxAttempts at 3, an item claimed with 0 or 1 attempts
  // may be retried, after 1 s or 2 s when the answer names no pause, and one claimed with 2 fails.
  std::uint64_t made = c.attempts + 1;
  if (t.retryable && made < kMaxAttempts) {
    out.state = "pending";
    out.retryIn = RetryDelay(t.retryAfter, made);
  } else {
    out.state = "failed";
  }
  return out;
}

Task<Result<void>> JobWorker::finishDone(const Claim& c, const Outcome& o) {
  const std::uint64_t inputTokens = o.inputTokens;
  const std::uint64_t outputTokens = o.outputTokens;
  bool cancelled = false;
  db::Pool::AsyncWork work = [&](db::Pool::AsyncTx& tx) -> Task<Result<void>> {
    cancelled = false;
    // Finding the row proves that the lease is still this claim's, and the lock keeps it so until
    // the commit: claim() passes over locked rows.
    QEL_CO_TRY(std::vector<db::Row> mine,
               co_await tx.query("SELECT id FROM qel_translation_job_items WHERE id = ? AND "
                                 "state = 'running' AND lease_owner = ? FOR UPDATE",
                                 db::Params(c.itemID, c.owner)));
    if (mine.empty()) co_return Result<void>{};  // the lease went to another worker
    QEL_CO_TRY(std::vector<db::Row> job,
               co_await tx.query("SELECT state FROM qel_translation_jobs WHERE id = ?",
                                 db::Params(c.jobID)));
    // A cancelled or deleted job gets no draft; a paused one still does, since the model call is
    // already made.
    cancelled = job.empty() || job.front().str(0) == "cancelled";
    if (cancelled) {
      // The tokens were used all the same, so they are added and finished_at is set, which puts
      // them into the day's sum.
      QEL_CO_TRY_VOID(co_await tx.exec(
          "UPDATE qel_translation_job_items SET state = 'skipped', error = 'cancelled', "
          "lease_owner = NULL, lease_until = NULL, input_tokens = input_tokens + ?, "
          "output_tokens = output_tokens + ?, finished_at = NOW(3) WHERE id = ?",
          db::Params(inputTokens, outputTokens, c.itemID)));
      co_return Result<void>{};
    }
    // A newer draft for the same product and language replaces the one waiting.
    QEL_CO_TRY_VOID(co_await SupersedeWaitingDrafts(tx, c.productID, c.shopID, c.targetLangID));
    // Made before the statement: g++ 12 destroys a conditional's temporaries in a co_await
    // expression twice.
    db::Param tag = o.targetTag.empty() ? db::Param(nullptr) : db::Param(o.targetTag);
    // Draft, text states and item change in one transaction, so the item does not become 'done'
    // without its draft, and the insert's id becomes its draft_id.
    QEL_CO_TRY(db::ExecResult draft,
               co_await tx.exec(
                   "INSERT INTO qel_translation_drafts (job_id, id_product, id_shop, id_lang, "
                   "source_lang, source_digest, texts, target_tag, flagged, flags, flag_checks, "
                   "state, created_by, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                   "'pending', ?, NOW(3))",
                   db::Params(c.jobID, c.productID, c.shopID, c.targetLangID, c.sourceLangID,
                              c.sourceDigest, o.texts, tag, o.flagged, o.flags, o.flagChecks,
                              c.createdBy)));
    QEL_CO_TRY_VOID(co_await product::RefreshProductTextStates(tx, c.productID));
    QEL_CO_TRY_VOID(co_await tx.exec(
        "UPDATE qel_translation_job_items SET state = 'done', error = NULL, draft_id = ?, "
        "lease_owner = NULL, lease_until = NULL, input_tokens = input_tokens + ?, "
        "output_tokens = output_tokens + ?, attempts = attempts + 1, finished_at = NOW(3) "
        "WHERE id = ?",
        db::Params(draft.insertId, inputTokens, outputTokens, c.itemID)));
    co_return Result<void>{};
  };
  auto done = co_await db_.transactionAsync(work);
  if (!done) co_return Fail(wrap("failed to store the draft", done.error()));
  // Runs after the commit, when this item's final state is visible to other connections; it is
  // also reached when the lease was lost.
  co_return co_await CompleteJobIfFinished(db_, c.jobID);
}

Task<Result<void>> JobWorker::finishOther(const Claim& c, const Outcome& o) {
  bool finalState = o.state != "pending";
  // Without retryIn the pause is 0; a pause of 2 s becomes 2000000 microseconds.
  auto retryMicros =
      static_cast<std::int64_t>(o.retryIn.value_or(std::chrono::milliseconds(0)).count()) * 1000;
  // Only a model call counts as an attempt; a skip or an item given back made none.
  std::uint64_t attempts = o.state == "skipped" || !o.counted ? c.attempts : c.attempts + 1;
  // One statement both checks the lease and writes. If the item went to another worker it matches
  // no row, and that counts as success.
  auto updated = co_await db_.execAsync(
      "UPDATE qel_translation_job_items SET state = ?, error = ?, attempts = ?, "
      "next_attempt_at = NOW(3) + INTERVAL ? MICROSECOND, lease_owner = NULL, lease_until = NULL, "
      "input_tokens = input_tokens + ?, output_tokens = output_tokens + ?, "
      "finished_at = IF(?, NOW(3), NULL) WHERE id = ? AND state = 'running' AND lease_owner = ?",
      db::Params(o.state, o.reason, attempts, retryMicros, o.inputTokens, o.outputTokens,
                 finalState, c.itemID, c.owner));
  if (!updated) co_return Fail(wrap("failed to record the item", updated.error()));
  // A job with an item waiting again cannot be finished, so the check is left out.
  if (!finalState) co_return Result<void>{};
  co_return co_await CompleteJobIfFinished(db_, c.jobID);
}


}  // namespace qel::catalogue
