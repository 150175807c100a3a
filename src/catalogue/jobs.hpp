// Bulk translation jobs as rows: a job fixes its selection when it is created (one item per
// product and target language, with the digest of the source as it was then) and is then only
// moved between its states by people (pause, resume, cancel, retry failed) and by the workers.
#pragma once

#include <boost/json/value.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/text_state.hpp"
#include "core/result.hpp"
#include "core/task.hpp"
#include "core/time.hpp"
#include "db/pool.hpp"
#include "i18n/lang_service.hpp"

namespace qel::catalogue {

inline constexpr std::size_t kMaxJobTargets = 16;
inline constexpr std::size_t kMaxJobProductIDs = 1000;
// One job is at most this many items: bigger selections are split by the person.
inline constexpr std::uint64_t kMaxJobItems = 200'000;
inline constexpr std::uint64_t kMaxItemPage = 200;
// What one account may have unfinished (queued, running or paused) at once: the workers take
// turns between accounts, so these bound the rows and the reads one account can cause, not its
// share of the workers. ErrTooManyJobs beyond them.
inline constexpr std::uint64_t kMaxOpenJobsPerAccount = 10;
inline constexpr std::uint64_t kMaxOpenItemsPerAccount = 2 * kMaxJobItems;

// Who asks: an editor reaches only their own jobs, an administrator every job.
struct Viewer {
  std::uint64_t userID = 0;
  bool admin = false;
};

struct JobRequest {
  std::uint64_t shopID = 0;
  std::uint64_t sourceLangID = 0;
  std::vector<std::uint64_t> targetLangIDs;
  std::string selection;  // "missing", "stale", "missing_or_stale" or "all"
  std::vector<std::uint64_t> productIDs;  // empty: every product of the selection
};

// The selection's size and its token estimate, before anything is created.
struct JobEstimate {
  std::uint64_t items = 0;
  std::uint64_t estimateTokens = 0;
};

struct ItemCounts {
  std::uint64_t total = 0;
  std::uint64_t pending = 0;  // waiting or being translated
  std::uint64_t done = 0;
  std::uint64_t failed = 0;
  std::uint64_t skipped = 0;
};

struct Job {
  std::uint64_t id = 0;
  std::uint64_t shopID = 0;
  std::uint64_t sourceLangID = 0;
  std::vector<std::uint64_t> targetLangIDs;
  std::string selection;
  std::string state;  // queued, running, paused, cancelled, done
  std::optional<std::string> pauseReason;  // "person" or "budget"
  std::uint64_t createdBy = 0;
  Time createdAt;
  std::optional<Time> startedAt;
  std::optional<Time> finishedAt;
  ItemCounts items;
  std::uint64_t inputTokens = 0;
  std::uint64_t outputTokens = 0;
  std::uint64_t estimateTokens = 0;
  std::optional<std::uint64_t> etaSeconds;  // once items are done at a measurable rate
};

struct JobItem {
  std::uint64_t id = 0;
  std::uint64_t productID = 0;
  std::uint64_t targetLangID = 0;
  std::string state;  // pending, running, done, failed, skipped
  std::uint64_t attempts = 0;
  std::optional<std::string> error;
  std::uint64_t inputTokens = 0;
  std::uint64_t outputTokens = 0;
  std::optional<std::uint64_t> draftID;
};

// ErrBadAttribute for a request that names no target, an inactive or the source language as a
// target, an unknown selection; ErrJobTooLarge over kMaxJobItems; CreateJob also ErrTooManyJobs
// when the account's unfinished jobs would exceed kMaxOpenJobsPerAccount or
// kMaxOpenItemsPerAccount.
Task<Result<JobEstimate>> EstimateJob(db::Pool& db, i18n::LangService& langs, JobRequest request);
Task<Result<Job>> CreateJob(db::Pool& db, i18n::LangService& langs, JobRequest request,
                            std::uint64_t userID);

// Newest first.
Task<Result<std::vector<Job>>> ListJobs(db::Pool& db, Viewer viewer, std::uint64_t limit,
                                        std::uint64_t offset);
// ErrJobNotFound for a job the viewer may not see or that does not exist.
Task<Result<Job>> GetJob(db::Pool& db, Viewer viewer, std::uint64_t jobID);
// `state` "pending" means waiting or being translated; nullopt every item. By id.
Task<Result<std::vector<JobItem>>> ListJobItems(db::Pool& db, Viewer viewer, std::uint64_t jobID,
                                                std::optional<std::string> state,
                                                std::uint64_t limit, std::uint64_t offset);

enum class JobAction { kPause, kResume, kCancel, kRetryFailed };
// ErrJobState when the job's state does not allow the action (a finished job cannot be paused,
// a cancelled one not resumed); the job as it stands afterwards otherwise.
Task<Result<Job>> ChangeJob(db::Pool& db, Viewer viewer, std::uint64_t jobID, JobAction action);

// A running job with no item waiting or being translated is done.
Task<Result<void>> CompleteJobIfFinished(db::Pool& db, std::uint64_t jobID);

// How the estimate is made, also shown by the front-end: per item the instructions and markers
// of the prompt, plus the source texts' characters / 4 going in and about as many coming out.
inline constexpr std::uint64_t kPromptTokensPerItem = 300;
inline constexpr std::uint64_t kCharactersPerToken = 4;

boost::json::value ToJson(const Job& j);
boost::json::value ToJson(const JobItem& i);
boost::json::value ToJson(const JobEstimate& e);

}  // namespace qel::catalogue
