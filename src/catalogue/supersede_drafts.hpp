// A newer draft for a product and language replaces the one waiting, whoever makes it (a job's
// worker or a person in the editor).
#pragma once

#include <cstdint>

#include "core/result.hpp"
#include "core/task.hpp"
#include "db/pool.hpp"

namespace qel::catalogue {

// Inside the transaction that inserts the newer draft.
Task<Result<void>> SupersedeWaitingDrafts(db::Pool::AsyncTx& tx, std::uint64_t productID,
                                          std::uint64_t shopID, std::uint64_t langID);

}  // namespace qel::catalogue
