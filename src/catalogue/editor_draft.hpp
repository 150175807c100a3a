// A translation the product editor keeps as a draft instead of putting it into the form: it
// waits on the Review screen beside the job's drafts and is approved through the same path.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "catalogue/drafts.hpp"
#include "core/result.hpp"
#include "core/task.hpp"
#include "db/pool.hpp"
#include "i18n/lang_service.hpp"

namespace qel::catalogue {

struct EditorDraftRequest {
  std::uint64_t productID = 0;
  std::uint64_t shopID = 0;
  std::uint64_t sourceLangID = 0;
  std::uint64_t targetLangID = 0;
  std::map<std::string, std::string> texts;  // some of the eight writable fields
};

// Stores the draft (replacing a waiting one of the same product and language), recording the
// source's digest as stored now and the target's tag, as a job's draft does, so a change of
// either before approval is seen. ErrBadAttribute for no texts, a field that is not writable or
// too long for its column, the same or an inactive language, or a product without a source text.
// `request` must live until the call ends.
Task<Result<Draft>> SaveEditorDraft(db::Pool& db, i18n::LangService& langs,
                                    const EditorDraftRequest& request, std::uint64_t userID);

}  // namespace qel::catalogue
