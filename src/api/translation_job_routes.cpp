/*
 * Turns HTTP requests into calls that create, read and control bulk translation jobs, and renders
 * the results as JSON. Each handler takes the signed-in user, validates its input and only then
 * calls the catalogue functions, so a malformed request ends before them. Creating, resuming and
 * retrying also wake the shared runner, after the database call has succeeded. Progress is sent as
 * short event-stream answers that poll the job and compare it with the id the browser last saw,
 * with a limit on open streams per account.
 */
#include "api/translation_job_routes.hpp"

#include <fmt/format.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

#include <chrono>

#include "api/bind.hpp"
#include "api/catalogue_routes.hpp"
#include "api/query_params.hpp"
#include "api/request_locals.hpp"
#include "core/client_errors.hpp"
#include "product/account_slots.hpp"

// g++ 12 takes Asio's recycling frame allocator (aligned_alloc behind a class operator new) for a
// mismatch with its class operator delete in the event stream's coroutine; they are a pair.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace qel::api {
namespace {

namespace json = boost::json;

constexpr std::uint64_t kDefaultPage = 50;
constexpr std::uint64_t kMaxPage = 200;
constexpr std::uint64_t kMaxOffset = static_cast<std::uint64_t>(INT64_MAX);
// One answer of the event stream waits this long for a change, then the browser asks again
// (short enough that a graceful stop never waits for it).
constexpr std::chrono::seconds kEventWindow{5};
// With a window of 5 seconds this means at most about 21 reads of the job per answer: one at the
// start and one after each of 20 waits.
constexpr std::chrono::milliseconds kEventPoll{250};
// Sent in the retry field, where EventSource reads it as the milliseconds to wait before
// reconnecting.
constexpr int kEventRetryMillis = 250;
// Event streams one account may hold open on this instance: each polls the database.
constexpr size_t kStreamsPerAccount = 8;

// Reads a required positive id. A missing member is ErrBadAttribute; null, zero, a negative number
// or another type is ErrInvalidFieldType.
Result<std::uint64_t> idMember(const json::object& body, std::string_view key) {
  const json::value* v = body.if_contains(key);
  if (v == nullptr) return Fail(ErrBadAttribute);
  // Boost.JSON parses an integer as int64 when it fits and as uint64 only above that range, so
  // ordinary ids take the second branch and both are needed.
  if (v->is_uint64() && v->get_uint64() > 0) return v->get_uint64();
  if (v->is_int64() && v->get_int64() > 0) return static_cast<std::uint64_t>(v->get_int64());
  return Fail(ErrInvalidFieldType);
}

// Reads a list of positive ids, keeping their order and any duplicates. Null counts as absent,
// which is an error only for a required list; an empty array gives an empty list.
Result<std::vector<std::uint64_t>> idList(const json::object& body, std::string_view key,
                                          size_t max, bool required) {
  const json::value* v = body.if_contains(key);
  if (v == nullptr || v->is_null()) {
    if (required) return Fail(ErrBadAttribute);
    return std::vector<std::uint64_t>{};
  }
  if (!v->is_array()) return Fail(ErrInvalidFieldType);
  // Checked before the loop, so an oversized list is refused without being copied.
  if (v->get_array().size() > max) return Fail(ErrBadAttribute);
  std::vector<std::uint64_t> ids;
  for (const json::value& item : v->get_array()) {
    if (item.is_uint64() && item.get_uint64() > 0) {
      ids.push_back(item.get_uint64());
    } else if (item.is_int64() && item.get_int64() > 0) {
      ids.push_back(static_cast<std::uint64_t>(item.get_int64()));
    } else {
      // One bad element refuses the whole list; nothing is skipped silently.
      return Fail(ErrInvalidFieldType);
    }
  }
  return ids;
}

// dryRun stays outside the request because it only chooses between estimating and creating; both
// take the same request.
struct CreateBody {
  catalogue::JobRequest request;
  bool dryRun = false;
};

// Members are checked in a fixed order and the first bad one decides the error returned.
Result<CreateBody> bindCreate(const http::Context& c) {
  auto body = c.bindBody();
  if (!body) return Fail(ErrInvalidBody);
  CreateBody out;
  QEL_TRY(out.request.shopID, idMember(*body, "productShopID"));
  QEL_TRY(out.request.sourceLangID, idMember(*body, "sourceLangID"));
  QEL_TRY(out.request.targetLangIDs,
          idList(*body, "targetLangIDs", catalogue::kMaxJobTargets, true));
  QEL_TRY(out.request.productIDs,
          idList(*body, "productIDs", catalogue::kMaxJobProductIDs, false));
  const json::value* state = body->if_contains("state");
  if (state == nullptr) return Fail(ErrBadAttribute);
  if (!state->is_string()) return Fail(ErrInvalidFieldType);
  // Only the presence and type of state are checked here; its text is passed on as it came.
  out.request.selection = std::string(state->get_string());
  // The member may be left out, which means false, but an explicit null is refused as a wrong
  // type.
  if (const json::value* dry = body->if_contains("dry_run"); dry != nullptr) {
    if (!dry->is_bool()) return Fail(ErrInvalidFieldType);
    out.dryRun = dry->get_bool();
  }
  return out;
}

// What tells one state of the job's progress from the next.
std::string eventID(const catalogue::Job& j) {
  // A job with state done, 9 items done, 1 failed, 0 skipped and 10 in total gives
  // "done.9.1.0.10". A change that touches none of these five values is not reported as progress.
  return fmt::format("{}.{}.{}.{}.{}", j.state, j.items.done, j.items.failed, j.items.skipped,
                     j.items.total);
}

// Any other state keeps the event stream asking for more.
bool ended(const catalogue::Job& j) { return j.state == "done" || j.state == "cancelled"; }

class TranslationJobHandler {
 public:
  TranslationJobHandler(const Services& s, std::shared_ptr<catalogue::JobRunner> runner)
      : db_(s.db), langs_(s.langs), runner_(std::move(runner)), streams_(kStreamsPerAccount) {}

  Task<Result<void>> CreateJob(http::Context& c) const {
    QEL_CO_TRY(std::uint64_t userID, SignedInUserID(c));
    QEL_CO_TRY(CreateBody body, bindCreate(c));
    // A dry run answers 200 with the estimate and leaves before a job is created or the runner
    // woken.
    if (body.dryRun) {
      QEL_CO_TRY(auto estimate, co_await catalogue::EstimateJob(db_, langs_, body.request));
      c.json(200, catalogue::ToJson(estimate));
      co_return Result<void>{};
    }
    QEL_CO_TRY(auto job, co_await catalogue::CreateJob(db_, langs_, body.request, userID));
    // Comes after the job is created, so that the runner has something to find when it looks.
    runner_->Wake();
    // 202 because the job has only been accepted; the translating happens later.
    c.json(202, catalogue::ToJson(job));
    co_return Result<void>{};
  }

  Task<Result<void>> ListJobs(http::Context& c) const {
    // The id itself is not needed, only the check that someone is signed in; what may be seen is
    // decided through ViewerOf.
    QEL_CO_TRY_VOID(SignedInUserID(c));
    QEL_CO_TRY(std::uint64_t limit, QueryCount(c, "limit", kDefaultPage, 1, kMaxPage));
    QEL_CO_TRY(std::uint64_t offset, QueryCount(c, "offset", 0, 0, kMaxOffset));
    QEL_CO_TRY(auto jobs, co_await catalogue::ListJobs(db_, ViewerOf(c), limit, offset));
    json::array out;
    for (const auto& j : jobs) out.push_back(catalogue::ToJson(j));
    c.json(200, json::object{{"jobs", std::move(out)}});
    co_return Result<void>{};
  }

  Task<Result<void>> GetJob(http::Context& c) const {
    QEL_CO_TRY_VOID(SignedInUserID(c));
    QEL_CO_TRY(std::uint64_t id, QueryID(c, "id"));
    QEL_CO_TRY(auto job, co_await catalogue::GetJob(db_, ViewerOf(c), id));
    c.json(200, catalogue::ToJson(job));
    co_return Result<void>{};
  }

  Task<Result<void>> GetItems(http::Context& c) const {
    QEL_CO_TRY_VOID(SignedInUserID(c));
    QEL_CO_TRY(std::uint64_t id, QueryID(c, "id"));
    std::optional<std::string> state = c.query("state");
    // A filter that is present must be one of these four words. An absent one is passed on as no
    // value.
    if (state && *state != "pending" && *state != "done" && *state != "failed" &&
        *state != "skipped") {
      co_return Fail(ErrBadAttribute);
    }
    QEL_CO_TRY(std::uint64_t limit, QueryCount(c, "limit", kDefaultPage, 1, kMaxPage));
    QEL_CO_TRY(std::uint64_t offset, QueryCount(c, "offset", 0, 0, kMaxOffset));
    QEL_CO_TRY(auto items,
               co_await catalogue::ListJobItems(db_, ViewerOf(c), id, state, limit, offset));
    json::array out;
    for (const auto& i : items) out.push_back(catalogue::ToJson(i));
    c.json(200, json::object{{"items", std::move(out)}});
    co_return Result<void>{};
  }

  Task<Result<void>> Pause(http::Context& c) const {
    co_return co_await change(c, catalogue::JobAction::kPause);
  }
  Task<Result<void>> Resume(http::Context& c) const {
    co_return co_await change(c, catalogue::JobAction::kResume);
  }
  Task<Result<void>> Cancel(http::Context& c) const {
    co_return co_await change(c, catalogue::JobAction::kCancel);
  }
  Task<Result<void>> RetryFailed(http::Context& c) const {
    co_return co_await change(c, catalogue::JobAction::kRetryFailed);
  }

  // Server-Sent Events, one change per answer: the answer waits for the job to differ from the
  // Last-Event-ID the browser sends back, and tells it to ask again soon (retry). A job that has
  // ended and was seen so answers 204, which ends the browser's EventSource.
  Task<Result<void>> Events(http::Context& c) const {
    QEL_CO_TRY(std::uint64_t userID, SignedInUserID(c));
    QEL_CO_TRY(std::uint64_t id, QueryID(c, "id"));
    // The slot lives in this coroutine's frame, so it is held through every wait and goes with
    // whichever exit is taken.
    std::optional<product::AccountSlots::Held> slot = streams_.TryTake(userID);
    if (!slot) {
      // Matches the five-second window, by which time an open stream of the same account should
      // have answered.
      c.setHeader("Retry-After", "5");
      co_return Fail(ErrTooManyAttempts);
    }
    // An event id always contains its dots and so is never empty; a first request with no id
    // therefore gets the current state at once.
    std::string seen(c.header("Last-Event-ID"));
    auto deadline = std::chrono::steady_clock::now() + kEventWindow;
    // Waiting on a timer of the coroutine's own executor suspends only this request and does not
    // block a thread.
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
    for (;;) {
      // The job is read afresh with the viewer's rights on every pass, and an error here ends the
      // stream.
      QEL_CO_TRY(auto job, co_await catalogue::GetJob(db_, ViewerOf(c), id));
      std::string now = eventID(job);
      // Tested before the ended check, so the final state is delivered once as an "end" event and
      // only the following request gets 204.
      if (now != seen) {
        c.setHeader("Cache-Control", "no-store");
        c.status(200);
        // The serialized JSON contains no raw line breaks, so it fits a single data line; the
        // blank line at the end completes the event.
        c.send(fmt::format("retry: {}\nid: {}\nevent: {}\ndata: {}\n\n", kEventRetryMillis, now,
                           ended(job) ? "end" : "progress",
                           json::serialize(catalogue::ToJson(job))),
               "text/event-stream");
        co_return Result<void>{};
      }
      if (ended(job)) {
        c.status(204);
        c.send("");
        co_return Result<void>{};
      }
      // Tested after the comparison, so a change found by the last read is still sent.
      if (std::chrono::steady_clock::now() >= deadline) break;
      timer.expires_after(kEventPoll);
      co_await timer.async_wait(boost::asio::use_awaitable);
    }
    c.setHeader("Cache-Control", "no-store");
    c.status(200);
    // The line starting with a colon is a comment to EventSource. No id is sent, so the browser
    // keeps its last one and returns it next time.
    c.send(fmt::format("retry: {}\n: no change\n\n", kEventRetryMillis), "text/event-stream");
    co_return Result<void>{};
  }

 private:
  // Shared by the four actions, which differ only in the action passed and in whether the runner
  // is woken.
  Task<Result<void>> change(http::Context& c, catalogue::JobAction action) const {
    QEL_CO_TRY_VOID(SignedInUserID(c));
    QEL_CO_TRY(std::uint64_t id, QueryID(c, "id"));
    QEL_CO_TRY(auto job, co_await catalogue::ChangeJob(db_, ViewerOf(c), id, action));
    // Resuming and retrying can leave items to work on, so the runner is woken; pausing and
    // cancelling give it nothing new.
    if (action == catalogue::JobAction::kResume || action == catalogue::JobAction::kRetryFailed) {
      runner_->Wake();
    }
    c.json(200, catalogue::ToJson(job));
    co_return Result<void>{};
  }

  // The pool and the language service are borrowed and must outlive the handler; the runner is
  // shared.
  db::Pool& db_;
  i18n::LangService& langs_;
  std::shared_ptr<catalogue::JobRunner> runner_;
  // Mutable because Events is const yet takes slots from it. All requests share this one count.
  mutable product::AccountSlots streams_;
};

}  // namespace

void TranslationJobRoutes(http::Group& jobs, http::Group& job, const Services& s,
                          std::shared_ptr<catalogue::JobRunner> runner) {
  // Both groups get the same handler. A second one would carry its own stream count and so raise
  // the limit per account.
  auto h = std::make_shared<const TranslationJobHandler>(s, std::move(runner));
  jobs.post("", Bind(h, &TranslationJobHandler::CreateJob));
  jobs.get("", Bind(h, &TranslationJobHandler::ListJobs));
  job.get("", Bind(h, &TranslationJobHandler::GetJob));
  job.get("/items", Bind(h, &TranslationJobHandler::GetItems));
  job.get("/events", Bind(h, &TranslationJobHandler::Events));
  job.post("/pause", Bind(h, &TranslationJobHandler::Pause));
  job.post("/resume", Bind(h, &TranslationJobHandler::Resume));
  job.post("/cancel", Bind(h, &TranslationJobHandler::Cancel));
  job.post("/retry-failed", Bind(h, &TranslationJobHandler::RetryFailed));
}

}  // namespace qel::api
