// The write of a save: compare the row's tag, change the texts that differ and record each
// change in the history, all in one transaction.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "core/task.hpp"
#include "db/pool.hpp"
#include "model/product_description.hpp"

namespace qel::product {

// A row of ps_product_lang by its key.
struct ProductTextKey {
  std::uint64_t productID = 0;
  std::uint64_t shopID = 0;
  std::uint64_t langID = 0;
};

// A condition on the row's current tag, checked under the row lock (If-Match). An empty
// function means no condition: the row is then created when missing.
using Precondition = std::function<bool(std::string_view currentTag)>;

// Where a save's texts came from. A person's own edit leaves it empty; the approval of a
// machine-translation draft names the draft (and its job), and the source texts the draft was
// made from, so the target counts as translated from those and not from later ones.
struct SaveOrigin {
  std::optional<std::uint64_t> jobID;
  std::optional<std::uint64_t> draftID;
  std::uint64_t sourceLangID = 0;  // 0: no draft basis
  std::string sourceDigest;
};

struct SaveOutcome {
  // False when the precondition did not hold (or the row is missing under a precondition):
  // nothing was written.
  bool saved = false;
  // The row as it stands after the save, or as found when not saved; nullopt when missing.
  std::optional<model::ProductDescription> current;
  std::string tag;  // ProductTextsTag(*current), empty when there is no row
  bool nameWritten = false;  // the row was created or its name changed
};

// `updates` must already have passed the field and markup checks. Fields whose text equals the
// stored one are not written and leave no history. A save that holds records the digests of the
// product's other languages as the basis its texts were written from (see text_basis.hpp).
// Awaited: the caller must co_await it in the same expression (it keeps the references).
Task<Result<SaveOutcome>> WriteProductTexts(db::Pool& db, ProductTextKey key,
                                            std::uint64_t accountID,
                                            const std::map<std::string, std::string>& updates,
                                            const Precondition& precondition,
                                            const SaveOrigin& origin);

}  // namespace qel::product
