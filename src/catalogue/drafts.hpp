// The review of machine translations: drafts waiting for a person, read beside their source
// and the current target texts, approved through the normal save (markup rules, field limits,
// If-Match, history naming the draft and its job) or rejected.
#pragma once

#include <boost/json/value.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "core/task.hpp"
#include "core/time.hpp"
#include "db/pool.hpp"
#include "model/product_description.hpp"
#include "product/product_description_service.hpp"
#include "quality/flag.hpp"

namespace qel::catalogue {

inline constexpr std::uint64_t kMaxDraftPage = 200;
inline constexpr std::size_t kMaxBulkDrafts = 500;

struct Draft {
  std::uint64_t id = 0;
  std::optional<std::uint64_t> jobID;
  std::uint64_t productID = 0;
  std::uint64_t shopID = 0;
  std::uint64_t langID = 0;
  std::uint64_t sourceLangID = 0;
  std::string sourceDigest;
  std::map<std::string, std::string> texts;  // the eight writable fields
  std::optional<std::string> targetTag;  // the target's tag when the draft was made
  bool flagged = false;  // flags is not empty
  quality::Flags flags;
  std::string state;  // pending, approved, rejected, superseded
  std::uint64_t createdBy = 0;
  Time createdAt;
  std::string name;  // the product's name in the source language
};

struct DraftsQuery {
  std::uint64_t shopID = 0;
  std::optional<std::uint64_t> targetLangID;
  std::optional<std::uint64_t> jobID;
  std::optional<std::uint64_t> productID;
  // A check's name (drafts with a flag of it), "any" or "none".
  std::optional<std::string> flag;
  std::uint64_t limit = 50;
  std::uint64_t offset = 0;
};

struct DraftsPage {
  std::vector<Draft> drafts;  // waiting ones, by id
  bool hasMore = false;
};

// A draft with what the reviewer compares it to.
struct DraftView {
  Draft draft;
  std::optional<model::ProductDescription> source;
  std::optional<model::ProductDescription> current;  // nullopt when the target row is missing
  std::string currentTag;                            // "" when missing
};

struct BulkOutcome {
  std::vector<std::uint64_t> approved;
  std::vector<std::uint64_t> conflicts;  // the target changed after the draft was made
  std::vector<std::pair<std::uint64_t, Error>> failed;
};

class DraftReview {
 public:
  DraftReview(db::Pool& db, product::ProductDescriptionService& products)
      : db_(db), products_(products) {}

  // `query` must live until the call ends (a reference: g++ 12 mishandles aggregates with
  // optional members passed by value to coroutines).
  Task<Result<DraftsPage>> List(const DraftsQuery& query);
  // ErrDraftNotFound when there is none.
  Task<Result<DraftView>> Get(std::uint64_t draftID);
  // Saves the draft's texts, with `edits` over them, into the target through the normal save
  // under `precondition`; the outcome as the save's (412 when it did not hold). ErrDraftDecided
  // when the draft is not waiting any more.
  Task<Result<product::SaveOutcome>> Approve(std::uint64_t userID, std::uint64_t draftID,
                                             std::map<std::string, std::string> edits,
                                             product::Precondition precondition);
  Task<Result<void>> Reject(std::uint64_t userID, std::uint64_t draftID);
  // Each draft under the target's tag of when it was made, so a text edited since is left to a
  // person. `ids` when given, otherwise the unflagged waiting drafts of `jobID`.
  Task<Result<BulkOutcome>> ApproveMany(std::uint64_t userID, std::vector<std::uint64_t> ids,
                                        std::optional<std::uint64_t> jobID);

 private:
  Task<Result<Draft>> read(std::uint64_t draftID);
  Task<Result<bool>> decide(std::uint64_t draftID, std::uint64_t productID, std::uint64_t userID,
                            std::string_view state);
  // Drafts made before drafts carried flags get theirs on first read: the waiting ones of the
  // shop, of the job or the one draft `scope` names.
  enum class Scope { kShop, kJob, kDraft };
  Task<Result<void>> fillMissingFlags(Scope scope, std::uint64_t id);

  db::Pool& db_;
  product::ProductDescriptionService& products_;
};

boost::json::value ToJson(const Draft& d);
boost::json::value ToJson(const DraftsPage& p);
boost::json::value ToJson(const DraftView& v);
boost::json::value ToJson(const BulkOutcome& o);

}  // namespace qel::catalogue
