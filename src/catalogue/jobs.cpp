/*
 * Creates translation jobs, reports on them and moves them between states, with one table row per
 * job and one per item. Estimating and creating share a path: the request is checked and turned
 * into product lists, the source texts are measured, and the size becomes a token estimate;
 * creation then writes the job and its items in one transaction. Reads map a job row by column
 * position and then count its items, so the job row holds no progress counters. State changes are
 * UPDATEs that name the states they may start from, and the affected row count decides whether the
 * action is reported as done.
 */
#include "catalogue/jobs.hpp"

#include <fmt/format.h>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <set>

#include "catalogue/coverage.hpp"
#include "core/client_errors.hpp"
#include "product/text_basis.hpp"

namespace qel::catalogue {
namespace {

namespace json = boost::json;

// The order is a contract: jobFromRow reads columns 0 to 11 by position, and its callers read
// column 12, the time since the start, for addProgress. A new column goes at the end, or every
// later index has to move with it. Queries using this list must alias the jobs table as j.
constexpr std::string_view kJobColumns =
    "j.id, j.id_shop, j.source_lang, j.target_langs, j.selection, j.state, j.pause_reason, "
    "j.created_by, j.created_at, j.started_at, j.finished_at, j.estimate_tokens, "
    "TIMESTAMPDIFF(MICROSECOND, j.started_at, NOW(3))";
// Items inserted per statement while a job is created.
constexpr size_t kInsertBatch = 500;

// Matching is exact, so an empty or unknown word fails with ErrBadAttribute. select calls this
// first, before it runs a query.
Result<std::vector<TextState>> statesOf(std::string_view selection) {
  if (selection == "missing") return std::vector{TextState::kMissing};
  if (selection == "stale") return std::vector{TextState::kStale};
  if (selection == "missing_or_stale") return std::vector{TextState::kMissing, TextState::kStale};
  if (selection == "all") {
    return std::vector{TextState::kMissing, TextState::kStale, TextState::kDraft,
                       TextState::kCurrent};
  }
  return Fail(ErrBadAttribute);
}

// "2,3,4" as written by joinIDs; anything else in between is passed over.
std::vector<std::uint64_t> parseIDList(std::string_view text) {
  std::vector<std::uint64_t> ids;
  const char* p = text.data();
  const char* end = text.data() + text.size();
  while (p < end) {
    std::uint64_t v = 0;
    // A number too large for 64 bits is dropped whole, because from_chars still moves past its
    // digits. When no digit is found `next` stays at p, and the step of one character below keeps
    // the loop from standing still: "2,x,4" gives 2 and 4.
    auto [next, ec] = std::from_chars(p, end, v);
    if (ec == std::errc()) ids.push_back(v);
    p = next == p ? p + 1 : next;
    if (p < end && *p == ',') ++p;
  }
  return ids;
}

// Fills only what the job row holds. Item counts, used tokens and the ETA keep their defaults
// until addProgress has run on the result.
Job jobFromRow(const db::Row& r) {
  Job j;
  j.id = r.u64(0);
  j.shopID = r.u64(1);
  j.sourceLangID = r.u64(2);
  j.targetLangIDs = parseIDList(r.str(3));
  j.selection = r.str(4);
  j.state = r.str(5);
  j.pauseReason = r.optStr(6);
  j.createdBy = r.u64(7);
  j.createdAt = r.time(8);
  j.startedAt = r.optTime(9);
  j.finishedAt = r.optTime(10);
  j.estimateTokens = r.u64(11);
  return j;
}

// The counts and tokens of the job's items, and the time to go from the rate so far.
Task<Result<void>> addProgress(db::Pool& db, Job& j, std::int64_t runningMicros) {
  // Gives one row per state present, so a job without items gets no rows and keeps its zeros. The
  // sums below are added to `j`, which must therefore come fresh from jobFromRow.
  auto rows = co_await db.queryAsync(
      "SELECT state, COUNT(*), COALESCE(SUM(input_tokens), 0), COALESCE(SUM(output_tokens), 0) "
      "FROM qel_translation_job_items WHERE job_id = ? GROUP BY state",
      db::Params(j.id));
  if (!rows) co_return Fail(wrap("database error", rows.error()));
  for (const db::Row& r : *rows) {
    std::string state = r.str(0);
    std::uint64_t n = r.u64(1);
    j.items.total += n;
    j.inputTokens += r.u64(2);
    j.outputTokens += r.u64(3);
    if (state == "done") {
      j.items.done += n;
    } else if (state == "failed") {
      j.items.failed += n;
    } else if (state == "skipped") {
      j.items.skipped += n;
    } else {
      // Takes 'pending', 'running' and any state not named above, so the four counts always add up
      // to the total.
      j.items.pending += n;
    }
  }
  std::uint64_t finished = j.items.done + j.items.failed + j.items.skipped;
  // Failed and skipped items count as finished work here. With 20 items finished in 60,000,000
  // microseconds, each took 3,000,000; 50 pending ones then give 150 seconds. The time runs from
  // started_at, which pausing and resuming do not change, so a pause makes the rate look slower.
  // The checks also prevent a division by zero.
  if (j.state == "running" && finished > 0 && runningMicros > 0 && j.items.pending > 0) {
    double perItem = static_cast<double>(runningMicros) / static_cast<double>(finished);
    j.etaSeconds = static_cast<std::uint64_t>(perItem * static_cast<double>(j.items.pending) / 1e6);
  }
  co_return Result<void>{};
}

Task<Result<Job>> readJob(db::Pool& db, Viewer viewer, std::uint64_t jobID) {
  // The viewer's right is part of the WHERE clause: another account's job looks the same as one
  // that does not exist, and both end in ErrJobNotFound. Every function that takes a Viewer and a
  // job ID relies on this check.
  static const std::string sql =
      std::string("SELECT ") + std::string(kJobColumns) +
      " FROM qel_translation_jobs j WHERE j.id = ? AND (? OR j.created_by = ?)";
  auto row = co_await db.queryOneAsync(sql, db::Params(jobID, viewer.admin, viewer.userID));
  if (!row) {
    if (row.error().is(db::ErrRecordNotFound)) co_return Fail(ErrJobNotFound);
    co_return Fail(wrap("database error", row.error()));
  }
  Job j = jobFromRow(*row);
  QEL_CO_TRY_VOID(co_await addProgress(db, j, row->i64(12)));
  co_return j;
}

// The request checked against the active languages; the products of each target, in order.
struct Selection {
  std::vector<std::pair<std::uint64_t, std::vector<std::uint64_t>>> perTarget;
  // The sum of the list sizes above; select never returns one over kMaxJobItems.
  std::uint64_t items = 0;
};

Task<Result<Selection>> select(db::Pool& db, i18n::LangService& langs, const JobRequest& r) {
  QEL_CO_TRY(std::vector<TextState> wanted, statesOf(r.selection));
  // An empty product list passes, since it means no restriction; an empty target list does not.
  // These limits are tested before the languages are loaded.
  if (r.targetLangIDs.empty() || r.targetLangIDs.size() > kMaxJobTargets ||
      r.productIDs.size() > kMaxJobProductIDs) {
    co_return Fail(ErrBadAttribute);
  }
  QEL_CO_TRY(std::vector<model::Language> active, co_await langs.GetActiveAsync());
  auto isActive = [&](std::uint64_t id) {
    return std::any_of(active.begin(), active.end(),
                       [id](const model::Language& l) { return l.ID == id; });
  };
  if (!isActive(r.sourceLangID)) co_return Fail(ErrBadAttribute);
  // A target named twice would give two items for the same product and language, so the second
  // mention fails the whole request.
  std::set<std::uint64_t> seen;
  Selection out;
  for (std::uint64_t target : r.targetLangIDs) {
    if (target == r.sourceLangID || !isActive(target) || !seen.insert(target).second) {
      co_return Fail(ErrBadAttribute);
    }
    // Asks for one ID more than a job may hold, so an oversized selection is noticed without
    // reading all of it. The limit is on the sum over the targets: two targets with 150,000
    // products each pass the first round and fail in the second, at 300,000.
    QEL_CO_TRY(std::vector<std::uint64_t> ids,
               co_await SelectProducts(db, r.shopID, r.sourceLangID, target, wanted,
                                       r.productIDs, kMaxJobItems + 1));
    out.items += ids.size();
    if (out.items > kMaxJobItems) co_return Fail(ErrJobTooLarge);
    out.perTarget.emplace_back(target, std::move(ids));
  }
  co_return out;
}

Task<Result<std::uint64_t>> sourceCharacters(db::Pool& db, const JobRequest& r,
                                             const Selection& s) {
  std::uint64_t chars = 0;
  // The source text is counted again for each target, because every item has its own prompt: a
  // product with 1,000 characters and three targets adds 3,000.
  for (const auto& [target, ids] : s.perTarget) {
    // Splits the IDs to keep the placeholder list bounded: 1,200 IDs become batches of 500, 500
    // and 200. An empty list runs no query.
    for (size_t from = 0; from < ids.size(); from += kInsertBatch) {
      size_t to = std::min(ids.size(), from + kInsertBatch);
      // CONCAT_WS passes over NULL columns, where CONCAT would turn the whole product's text into
      // NULL and drop it from the sum. CHAR_LENGTH counts characters, not bytes, which is the unit
      // estimateOf divides by.
      std::string sql =
          "SELECT COALESCE(SUM(CHAR_LENGTH(CONCAT_WS('', description, description_short, "
          "meta_description, meta_title, name, available_now, available_later, `usage`))), 0) "
          "FROM ps_product_lang WHERE id_shop = ? AND id_lang = ? AND id_product IN (";
      std::vector<db::Param> params{r.shopID, r.sourceLangID};
      for (size_t i = from; i < to; ++i) {
        sql += i == from ? "?" : ", ?";
        params.emplace_back(ids[i]);
      }
      sql += ")";
      auto row = co_await db.queryOneAsync(sql, params);
      if (!row) co_return Fail(wrap("database error", row.error()));
      chars += row->u64(0);
    }
  }
  co_return chars;
}

// Text tokens are rounded up and counted twice, once for the prompt and once for the answer. For
// 10 items and 4,001 characters that is 1,001 text tokens, so 3,000 + 2,002 = 5,002.
std::uint64_t estimateOf(std::uint64_t items, std::uint64_t characters) {
  std::uint64_t textTokens = (characters + kCharactersPerToken - 1) / kCharactersPerToken;
  return items * kPromptTokensPerItem + 2 * textTokens;
}

// Writes the form that parseIDList reads back, in the order given; an empty list becomes an empty
// string.
std::string joinIDs(const std::vector<std::uint64_t>& ids) {
  std::string out;
  for (std::uint64_t id : ids) {
    if (!out.empty()) out += ',';
    out += std::to_string(id);
  }
  return out;
}

// The database builds the items straight from the source rows, so each digest belongs to the text
// as it stands at the insert, not at the earlier selection. A product whose source row has gone in
// between gets no item.
Task<Result<void>> insertItems(db::Pool::AsyncTx& tx, std::uint64_t jobID, const JobRequest& r,
                               const Selection& s) {
  static const std::string head =
      "INSERT INTO qel_translation_job_items (job_id, id_product, id_shop, target_lang, "
      "source_digest, state, attempts, next_attempt_at) SELECT ?, s.id_product, s.id_shop, ?, " +
      product::TextsDigestSql("s") +
      ", 'pending', 0, NOW(3) FROM ps_product_lang s WHERE s.id_shop = ? AND s.id_lang = ? AND "
      "s.id_product IN (";
  for (const auto& [target, ids] : s.perTarget) {
    for (size_t from = 0; from < ids.size(); from += kInsertBatch) {
      size_t to = std::min(ids.size(), from + kInsertBatch);
      std::string sql = head;
      // Bound in the order of the placeholders in `head`: job and target in the SELECT list, then
      // shop and source language in the WHERE clause. The product IDs follow.
      std::vector<db::Param> params{jobID, target, r.shopID, r.sourceLangID};
      for (size_t i = from; i < to; ++i) {
        sql += i == from ? "?" : ", ?";
        params.emplace_back(ids[i]);
      }
      sql += ") ORDER BY s.id_product";
      QEL_CO_TRY_VOID(co_await tx.exec(sql, params));
    }
  }
  co_return Result<void>{};
}

// The account's unfinished jobs, locked (the owner index's range, so two creations of one
// account count one after the other), leave room for one more of `items` items.
Task<Result<void>> withinAccountLimits(db::Pool::AsyncTx& tx, std::uint64_t userID,
                                       std::uint64_t items) {
  // The lock lasts until the transaction ends, so it only protects the limits if the new job is
  // inserted in this same transaction.
  QEL_CO_TRY(std::vector<db::Row> open,
             co_await tx.query("SELECT id FROM qel_translation_jobs WHERE created_by = ? AND "
                               "state IN ('queued', 'running', 'paused') FOR UPDATE",
                               db::Params(userID)));
  // Counts the job about to be made: with 9 open jobs a tenth is allowed, with 10 the request
  // fails.
  if (open.size() + 1 > kMaxOpenJobsPerAccount) co_return Fail(ErrTooManyJobs);
  // Without open jobs the list below would be "IN ()", which is not valid SQL. The item limit
  // needs no test either, as one job holds at most half of it.
  if (open.empty()) co_return Result<void>{};
  std::string sql =
      "SELECT COUNT(*) FROM qel_translation_job_items WHERE state IN ('pending', 'running') AND "
      "job_id IN (";
  std::vector<db::Param> params;
  for (const db::Row& job : open) {
    sql += params.empty() ? "?" : ", ?";
    params.emplace_back(job.u64(0));
  }
  sql += ")";
  QEL_CO_TRY(std::vector<db::Row> waiting, co_await tx.query(sql, params));
  std::uint64_t held = waiting.empty() ? 0 : waiting.front().u64(0);
  // Items already finished no longer count, even when their job is still open. With 250,000 held,
  // a job of 150,000 just fits the 400,000, and one more item is refused.
  if (held + items > kMaxOpenItemsPerAccount) co_return Fail(ErrTooManyJobs);
  co_return Result<void>{};
}

}  // namespace

// Writes nothing. The request is taken by value so that it lives in the coroutine's frame across
// the waits; `db` and `langs` are references and must outlive the task.
Task<Result<JobEstimate>> EstimateJob(db::Pool& db, i18n::LangService& langs, JobRequest request) {
  QEL_CO_TRY(Selection s, co_await select(db, langs, request));
  QEL_CO_TRY(std::uint64_t chars, co_await sourceCharacters(db, request, s));
  co_return JobEstimate{.items = s.items, .estimateTokens = estimateOf(s.items, chars)};
}

Task<Result<Job>> CreateJob(db::Pool& db, i18n::LangService& langs, JobRequest request,
                            std::uint64_t userID) {
  // Selecting and measuring happen before the transaction, so the account's lock is not held
  // during these longer reads.
  QEL_CO_TRY(Selection s, co_await select(db, langs, request));
  QEL_CO_TRY(std::uint64_t chars, co_await sourceCharacters(db, request, s));
  std::uint64_t jobID = 0;
  db::Pool::AsyncWork work = [&](db::Pool::AsyncTx& tx) -> Task<Result<void>> {
    // An empty job is stored as done and never counts as open, so it is allowed even for an
    // account at its limit.
    if (s.items > 0) {
      QEL_CO_TRY_VOID(co_await withinAccountLimits(tx, userID, s.items));
    }
    // Nothing to do is a job done at once: the person still sees that it ran.
    QEL_CO_TRY(db::ExecResult made,
               co_await tx.exec(
                   "INSERT INTO qel_translation_jobs (id_shop, source_lang, target_langs, "
                   "selection, state, created_by, created_at, finished_at, estimate_tokens) "
                   "VALUES (?, ?, ?, ?, IF(? = 0, 'done', 'queued'), ?, NOW(3), "
                   "IF(? = 0, NOW(3), NULL), ?)",
                   db::Params(request.shopID, request.sourceLangID,
                              joinIDs(request.targetLangIDs), request.selection, s.items, userID,
                              s.items, estimateOf(s.items, chars))));
    // The items need the new job's ID, so the job row goes first. A failure in insertItems undoes
    // both.
    jobID = made.insertId;
    QEL_CO_TRY_VOID(co_await insertItems(tx, jobID, request, s));
    co_return Result<void>{};
  };
  auto done = co_await db.transactionAsync(work);
  if (!done) co_return Fail(wrap("database error", done.error()));
  co_return co_await readJob(db, Viewer{.userID = userID, .admin = true}, jobID);
}

Task<Result<std::vector<Job>>> ListJobs(db::Pool& db, Viewer viewer, std::uint64_t limit,
                                        std::uint64_t offset) {
  static const std::string sql =
      std::string("SELECT ") + std::string(kJobColumns) +
      " FROM qel_translation_jobs j WHERE (? OR j.created_by = ?) ORDER BY j.id DESC LIMIT ? "
      "OFFSET ?";
  auto rows = co_await db.queryAsync(sql, db::Params(viewer.admin, viewer.userID, limit, offset));
  if (!rows) co_return Fail(wrap("database error", rows.error()));
  std::vector<Job> jobs;
  for (const db::Row& r : *rows) {
    Job j = jobFromRow(r);
    // Runs one more query for each job on the page, so `limit` also bounds the number of queries.
    // If one fails, the whole list fails.
    QEL_CO_TRY_VOID(co_await addProgress(db, j, r.i64(12)));
    jobs.push_back(std::move(j));
  }
  co_return jobs;
}

Task<Result<Job>> GetJob(db::Pool& db, Viewer viewer, std::uint64_t jobID) {
  co_return co_await readJob(db, viewer, jobID);
}

Task<Result<std::vector<JobItem>>> ListJobItems(db::Pool& db, Viewer viewer, std::uint64_t jobID,
                                                std::optional<std::string> state,
                                                std::uint64_t limit, std::uint64_t offset) {
  // Called only for its error: it stops a viewer who may not see the job, which the item query
  // itself does not check.
  QEL_CO_TRY_VOID(co_await readJob(db, viewer, jobID));
  std::string sql =
      "SELECT id, id_product, target_lang, state, attempts, error, input_tokens, output_tokens, "
      "draft_id FROM qel_translation_job_items WHERE job_id = ?";
  std::vector<db::Param> params{jobID};
  // An absent state compares unequal to the word and falls through both branches, leaving the
  // items unfiltered. "pending" includes running items because ToJson shows those as pending too.
  if (state == "pending") {
    sql += " AND state IN ('pending', 'running')";
  } else if (state) {
    // The value is bound as given and not checked, so an unknown state gives an empty list rather
    // than an error.
    sql += " AND state = ?";
    params.emplace_back(*state);
  }
  sql += " ORDER BY id LIMIT ? OFFSET ?";
  params.emplace_back(limit);
  params.emplace_back(offset);
  auto rows = co_await db.queryAsync(sql, params);
  if (!rows) co_return Fail(wrap("database error", rows.error()));
  std::vector<JobItem> items;
  for (const db::Row& r : *rows) {
    JobItem i{.id = r.u64(0),
              .productID = r.u64(1),
              .targetLangID = r.u64(2),
              .state = r.str(3),
              .attempts = r.u64(4),
              .error = r.optStr(5),
              .inputTokens = r.u64(6),
              .outputTokens = r.u64(7),
              .draftID = std::nullopt};
    if (!r.isNull(8)) i.draftID = r.u64(8);
    items.push_back(std::move(i));
  }
  co_return items;
}

Task<Result<Job>> ChangeJob(db::Pool& db, Viewer viewer, std::uint64_t jobID, JobAction action) {
  // Settles whether the viewer may touch the job at all. The state is tested again inside each
  // UPDATE, because it can change between this read and the write.
  QEL_CO_TRY(Job before, co_await readJob(db, viewer, jobID));
  bool changed = false;
  db::Pool::AsyncWork work = [&](db::Pool::AsyncTx& tx) -> Task<Result<void>> {
    changed = false;
    db::ExecResult r;
    switch (action) {
      case JobAction::kPause: {
        // Only the job row changes; its items keep their states, including those being translated.
        QEL_CO_TRY(r, co_await tx.exec("UPDATE qel_translation_jobs SET state = 'paused', "
                                       "pause_reason = 'person' WHERE id = ? AND state IN "
                                       "('queued', 'running')",
                                       db::Params(jobID)));
        break;
      }
      case JobAction::kResume: {
        // started_at tells where the job was before the pause: one that never started goes back to
        // 'queued', any other to 'running'. The reason is cleared whoever or whatever paused it.
        QEL_CO_TRY(r, co_await tx.exec(
                          "UPDATE qel_translation_jobs SET state = IF(started_at IS NULL, "
                          "'queued', 'running'), pause_reason = NULL WHERE id = ? AND state = "
                          "'paused'",
                          db::Params(jobID)));
        break;
      }
      case JobAction::kCancel: {
        QEL_CO_TRY(r, co_await tx.exec(
                          "UPDATE qel_translation_jobs SET state = 'cancelled', pause_reason = "
                          "NULL, finished_at = NOW(3) WHERE id = ? AND state IN ('queued', "
                          "'running', 'paused')",
                          db::Params(jobID)));
        // The job was already done or cancelled, so its items must stay as they are.
        if (r.affectedRows == 0) break;
        // Items in 'running' are left out, so a cancelled job can still have items under way for a
        // while.
        QEL_CO_TRY_VOID(co_await tx.exec(
            "UPDATE qel_translation_job_items SET state = 'skipped', error = 'cancelled', "
            "finished_at = NOW(3) WHERE job_id = ? AND state = 'pending'",
            db::Params(jobID)));
        break;
      }
      case JobAction::kRetryFailed: {
        // Puts failed items back as insertItems made them: pending, with no attempts and due now.
        // Their recorded tokens are kept, so the job's totals still include the failed tries.
        QEL_CO_TRY(db::ExecResult items,
                   co_await tx.exec("UPDATE qel_translation_job_items SET state = 'pending', "
                                    "attempts = 0, error = NULL, next_attempt_at = NOW(3), "
                                    "finished_at = NULL WHERE job_id = ? AND state = 'failed'",
                                    db::Params(jobID)));
        if (items.affectedRows == 0) break;
        // A finished job runs again; a paused one stays paused with its failed items waiting.
        QEL_CO_TRY(r, co_await tx.exec(
                          "UPDATE qel_translation_jobs SET state = IF(state = 'done', 'running', "
                          "state), finished_at = NULL WHERE id = ? AND state <> 'cancelled'",
                          db::Params(jobID)));
        if (r.affectedRows == 0) co_return Fail(ErrJobState);  // rolls the items back
        break;
      }
    }
    changed = r.affectedRows > 0;
    co_return Result<void>{};
  };
  auto done = co_await db.transactionAsync(work);
  if (!done) {
    // The state error is passed on bare so the caller can tell a refused action from a failing
    // database.
    if (done.error().is(ErrJobState)) co_return Fail(ErrJobState);
    co_return Fail(wrap("database error", done.error()));
  }
  if (!changed) co_return Fail(ErrJobState);
  // While a job is paused CompleteJobIfFinished leaves it alone, even if its last running items
  // end in that time. Without this call such a job would come back as 'running' with nothing left
  // to finish it.
  if (action == JobAction::kResume) QEL_CO_TRY_VOID(co_await CompleteJobIfFinished(db, jobID));
  co_return co_await readJob(db, viewer, jobID);
}

Task<Result<void>> CompleteJobIfFinished(db::Pool& db, std::uint64_t jobID) {
  // Test and change are one statement, so calling this repeatedly or too early does no harm. No
  // affected row is a success too: the job was not running or still has open items.
  auto done = co_await db.execAsync(
      "UPDATE qel_translation_jobs SET state = 'done', finished_at = NOW(3) WHERE id = ? AND "
      "state = 'running' AND NOT EXISTS (SELECT 1 FROM qel_translation_job_items WHERE job_id = "
      "? AND state IN ('pending', 'running'))",
      db::Params(jobID, jobID));
  if (!done) co_return Fail(wrap("failed to complete the job", done.error()));
  co_return Result<void>{};
}

json::value ToJson(const Job& j) {
  auto optTime = [](const std::optional<Time>& t) -> json::value {
    if (!t) return nullptr;
    return json::value(FormatRFC3339(*t, true));
  };
  json::array targets;
  for (std::uint64_t id : j.targetLangIDs) targets.push_back(id);
  json::object o;
  o["id"] = j.id;
  o["shop_id"] = j.shopID;
  o["source_lang_id"] = j.sourceLangID;
  o["target_lang_ids"] = std::move(targets);
  o["selection"] = j.selection;
  o["state"] = j.state;
  o["created_by"] = j.createdBy;
  o["created_at"] = FormatRFC3339(j.createdAt, true);
  o["started_at"] = optTime(j.startedAt);
  o["finished_at"] = optTime(j.finishedAt);
  // The pending count is not sent; it is the total less the other three. For 100 items with 60
  // done, 5 failed and 10 skipped, 25 remain.
  o["items"] = json::object{{"total", j.items.total},
                            {"done", j.items.done},
                            {"failed", j.items.failed},
                            {"skipped", j.items.skipped}};
  o["tokens"] = json::object{{"input", j.inputTokens}, {"output", j.outputTokens}};
  o["estimate_tokens"] = j.estimateTokens;
  // Optional values are sent as null rather than left out, so the object has the same keys in
  // every state.
  if (j.etaSeconds) {
    o["eta_seconds"] = *j.etaSeconds;
  } else {
    o["eta_seconds"] = nullptr;
  }
  if (j.pauseReason) {
    o["pause_reason"] = *j.pauseReason;
  } else {
    o["pause_reason"] = nullptr;
  }
  return o;
}

json::value ToJson(const JobItem& i) {
  json::object o;
  o["id"] = i.id;
  o["product_id"] = i.productID;
  o["target_lang_id"] = i.targetLangID;
  // Folds 'running' into "pending", in line with the filter in ListJobItems.
  o["state"] = i.state == "running" ? "pending" : i.state;
  o["attempts"] = i.attempts;
  if (i.error) {
    o["error"] = *i.error;
  } else {
    o["error"] = nullptr;
  }
  o["tokens"] = json::object{{"input", i.inputTokens}, {"output", i.outputTokens}};
  if (i.draftID) {
    o["draft_id"] = *i.draftID;
  } else {
    o["draft_id"] = nullptr;
  }
  return o;
}

// Sends the two constants along with the result, so a client can explain the estimate without its
// own copy of them.
json::value ToJson(const JobEstimate& e) {
  return json::object{{"items", e.items},
                      {"estimate_tokens", e.estimateTokens},
                      {"prompt_tokens_per_item", kPromptTokensPerItem},
                      {"characters_per_token", kCharactersPerToken}};
}

}  // namespace qel::catalogue
