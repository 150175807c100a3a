/*
 * Turns HTTP requests about translation drafts into calls on catalogue::DraftReview and its
 * results into JSON or a message. Each handler first requires a signed-in user, then reads and
 * checks its parameters, and calls the service last, so a malformed request changes nothing.
 * Reading a single draft hands out the ETag of the current text, and approving it passes the
 * request's If-Match condition on to the service. Approving in bulk takes no such condition; it
 * names its drafts by id or by job.
 */
#include "api/draft_routes.hpp"

#include <boost/json/object.hpp>

#include <map>
#include <string>

#include "api/bind.hpp"
#include "api/product_conditional.hpp"
#include "api/query_params.hpp"
#include "api/request_locals.hpp"
#include "core/client_errors.hpp"
#include "quality/flag.hpp"

namespace qel::api {
namespace {

namespace json = boost::json;

// The page size of a list request that gives no limit.
constexpr std::uint64_t kDefaultPage = 50;
// The largest offset that still fits a signed 64-bit integer.
constexpr std::uint64_t kMaxOffset = static_cast<std::uint64_t>(INT64_MAX);

// The edited fields of an approval: an object of strings; no body at all is no edit.
Result<std::map<std::string, std::string>> bindEdits(const http::Context& c) {
  std::map<std::string, std::string> edits;
  // The header decides, not the body: without a Content-Type the body is not read and the draft is
  // approved as it stands.
  if (c.header("Content-Type").empty()) return edits;
  auto body = c.bindBody();
  if (!body) return Fail(ErrInvalidBody);
  for (const auto& member : *body) {
    // One value that is not a string, null included, refuses the whole approval instead of
    // dropping that field.
    if (!member.value().is_string()) return Fail(ErrInvalidBody);
    edits[std::string(member.key())] = std::string(member.value().get_string());
  }
  return edits;
}

class DraftHandler {
 public:
  explicit DraftHandler(std::shared_ptr<catalogue::DraftReview> review)
      : review_(std::move(review)) {}

  // The shop is required. Target language, job, product and flag narrow the list when given and
  // otherwise stay unset in the query.
  Task<Result<void>> List(http::Context& c) const {
    QEL_CO_TRY_VOID(SignedInUserID(c));
    catalogue::DraftsQuery q;
    QEL_CO_TRY(q.shopID, QueryID(c, "productShopID"));
    if (c.query("targetLangID")) {
      QEL_CO_TRY(q.targetLangID, QueryID(c, "targetLangID"));
    }
    if (c.query("jobID")) {
      QEL_CO_TRY(q.jobID, QueryID(c, "jobID"));
    }
    if (c.query("productID")) {
      QEL_CO_TRY(q.productID, QueryID(c, "productID"));
    }
    if (std::optional<std::string> flag = c.query("flag")) {
      // Besides the check names known to the quality module, two words are accepted: "any" and
      // "none". A misspelled name is refused here, where it could otherwise pass for a filter that
      // matches no draft.
      if (*flag != "any" && *flag != "none" && !quality::IsCheckName(*flag)) {
        co_return Fail(ErrBadAttribute);
      }
      q.flag = std::move(flag);
    }
    QEL_CO_TRY(q.limit, QueryCount(c, "limit", kDefaultPage, 1, catalogue::kMaxDraftPage));
    // With neither limit nor offset the request reads the first 50 drafts.
    QEL_CO_TRY(q.offset, QueryCount(c, "offset", 0, 0, kMaxOffset));
    QEL_CO_TRY(auto page, co_await review_->List(q));
    c.json(200, catalogue::ToJson(page));
    co_return Result<void>{};
  }

  Task<Result<void>> Get(http::Context& c) const {
    QEL_CO_TRY_VOID(SignedInUserID(c));
    QEL_CO_TRY(std::uint64_t id, QueryID(c, "id"));
    QEL_CO_TRY(auto view, co_await review_->Get(id));
    // The tag belongs to the current text, not to the draft, so there is none to send when no
    // current text exists.
    if (view.current) c.setHeader("ETag", view.currentTag);
    // The user's browser may keep the answer but must revalidate it before reuse; shared caches
    // may not store it.
    c.setHeader("Cache-Control", "private, no-cache");
    c.json(200, catalogue::ToJson(view));
    co_return Result<void>{};
  }

  Task<Result<void>> Approve(http::Context& c) const {
    QEL_CO_TRY(std::uint64_t userID, SignedInUserID(c));
    QEL_CO_TRY(std::uint64_t id, QueryID(c, "id"));
    QEL_CO_TRY(auto edits, bindEdits(c));
    // The edits and the If-Match condition reach the service in one call, and RespondSaveOutcome
    // turns its outcome into the answer.
    QEL_CO_TRY(auto saved,
               co_await review_->Approve(userID, id, std::move(edits), IfMatchPrecondition(c)));
    co_return RespondSaveOutcome(c, saved);
  }

  Task<Result<void>> Reject(http::Context& c) const {
    QEL_CO_TRY(std::uint64_t userID, SignedInUserID(c));
    QEL_CO_TRY(std::uint64_t id, QueryID(c, "id"));
    QEL_CO_TRY_VOID(co_await review_->Reject(userID, id));
    co_return RespondMessage(c, 200, "product_description.draft_rejected");
  }

  // Accepts either a list of ids or a job together with "unflagged": true. When the body has both,
  // the ids win and the job is not looked at.
  Task<Result<void>> ApproveMany(http::Context& c) const {
    QEL_CO_TRY(std::uint64_t userID, SignedInUserID(c));
    auto body = c.bindBody();
    if (!body) co_return Fail(ErrInvalidBody);
    std::vector<std::uint64_t> ids;
    std::optional<std::uint64_t> jobID;
    if (const json::value* list = body->if_contains("ids")) {
      // The size is checked before the ids are copied. An empty list passes this check.
      if (!list->is_array() || list->get_array().size() > catalogue::kMaxBulkDrafts) {
        co_return Fail(ErrInvalidFieldType);
      }
      for (const json::value& v : list->get_array()) {
        // Boost.JSON's parser stores 5 as a signed integer and uses the unsigned kind for values
        // above INT64_MAX, so both kinds are accepted. 0, -3, 1.5 and "5" are refused, and one bad
        // id refuses the whole list.
        if (!v.is_uint64() && !(v.is_int64() && v.get_int64() > 0)) {
          co_return Fail(ErrInvalidFieldType);
        }
        ids.push_back(v.is_uint64() ? v.get_uint64() : static_cast<std::uint64_t>(v.get_int64()));
      }
    } else if (const json::value* job = body->if_contains("jobID")) {
      const json::value* unflagged = body->if_contains("unflagged");
      // The caller must state that flagged drafts are left out: {"jobID": 12} alone, or with
      // "unflagged": false, is refused. The null test has to come before the pointer is used.
      if (!(job->is_uint64() || (job->is_int64() && job->get_int64() > 0)) ||
          unflagged == nullptr || !unflagged->is_bool() || !unflagged->get_bool()) {
        co_return Fail(ErrBadAttribute);
      }
      jobID = job->is_uint64() ? job->get_uint64() : static_cast<std::uint64_t>(job->get_int64());
    } else {
      co_return Fail(ErrBadAttribute);
    }
    QEL_CO_TRY(auto outcome, co_await review_->ApproveMany(userID, std::move(ids), jobID));
    c.json(200, catalogue::ToJson(outcome));
    co_return Result<void>{};
  }

 private:
  std::shared_ptr<catalogue::DraftReview> review_;
};

}  // namespace

// The two groups keep the bulk and the single approval apart, since both register "/approve".
void DraftRoutes(http::Group& drafts, http::Group& draft,
                 std::shared_ptr<catalogue::DraftReview> review) {
  auto h = std::make_shared<const DraftHandler>(std::move(review));
  drafts.get("", Bind(h, &DraftHandler::List));
  drafts.post("/approve", Bind(h, &DraftHandler::ApproveMany));
  draft.get("", Bind(h, &DraftHandler::Get));
  draft.post("/approve", Bind(h, &DraftHandler::Approve));
  draft.post("/reject", Bind(h, &DraftHandler::Reject));
}

}  // namespace qel::api
