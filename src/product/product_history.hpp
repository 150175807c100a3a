// The history of product texts (qel_product_history): one entry per field a save changed, read
// newest first in pages, found by id for a restore, and pruned after the retention period.
#pragma once

#include <boost/json/value.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "core/task.hpp"
#include "core/time.hpp"
#include "db/pool.hpp"
#include "product/text_write.hpp"

namespace qel::product {

struct HistoryEntry {
  std::uint64_t id = 0;
  std::uint64_t productID = 0;
  std::uint64_t shopID = 0;
  std::uint64_t langID = 0;
  std::string field;
  std::string oldText;
  std::string newText;
  std::uint64_t accountID = 0;
  std::optional<std::string> accountEmail;  // nullopt when the account is gone
  Time createdAt;
  // Set when the save approved a machine-translation draft (of that job, when it had one).
  std::optional<std::uint64_t> jobID;
  std::optional<std::uint64_t> draftID;
};

inline constexpr std::uint64_t kMaxHistoryPage = 100;

struct HistoryPage {
  std::vector<HistoryEntry> entries;  // newest first
  bool hasMore = false;
  std::optional<std::uint64_t> nextBefore;  // the cursor of the next page when hasMore
};

// Inside the save's transaction; co_awaited where it is called (it keeps the views).
Task<Result<void>> RecordTextChange(db::Pool::AsyncTx& tx, const ProductTextKey& key,
                                    std::string_view field, std::string_view oldText,
                                    std::string_view newText, std::uint64_t accountID,
                                    const SaveOrigin& origin);

// Entries of the row with an id below `before` (all when nullopt), at most `limit` (1..100).
Task<Result<HistoryPage>> ReadHistory(db::Pool& db, ProductTextKey key,
                                      std::optional<std::uint64_t> before, std::uint64_t limit);

// The entry with that id if it belongs to the row; ErrHistoryEntryNotFound otherwise.
Task<Result<HistoryEntry>> FindHistoryEntry(db::Pool& db, ProductTextKey key, std::uint64_t id);

// Deletes entries older than `retention` in small batches (each its own statement, so no long
// lock); returns how many went. Stops early when `stopping` turns true. Background work: it
// waits in the calling thread.
Result<std::uint64_t> PruneHistory(db::Pool& db, std::chrono::seconds retention,
                                   const std::function<bool()>& stopping);

boost::json::value ToJson(const HistoryEntry& e);
boost::json::value ToJson(const HistoryPage& p);

}  // namespace qel::product
