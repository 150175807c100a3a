#include "catalogue/supersede_drafts.hpp"

#include <vector>

// g++ 12 takes Asio's recycling frame allocator for a mismatch with its class operator delete in
// some coroutines of this file; they are a pair.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace qel::catalogue {

// Found by a plain read and changed by id: no gap locks for other workers' drafts to meet.
Task<Result<void>> SupersedeWaitingDrafts(db::Pool::AsyncTx& tx, std::uint64_t productID,
                                          std::uint64_t shopID, std::uint64_t langID) {
  QEL_CO_TRY(std::vector<db::Row> waiting,
             co_await tx.query("SELECT id FROM qel_translation_drafts WHERE id_product = ? AND "
                               "id_shop = ? AND id_lang = ? AND state = 'pending'",
                               db::Params(productID, shopID, langID)));
  for (const db::Row& w : waiting) {
    QEL_CO_TRY_VOID(co_await tx.exec(
        "UPDATE qel_translation_drafts SET state = 'superseded', decided_at = NOW(3) WHERE "
        "id = ? AND state = 'pending'",
        db::Params(w.u64(0))));
  }
  co_return Result<void>{};
}

}  // namespace qel::catalogue
