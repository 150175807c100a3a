#include "api/editor_draft_routes.hpp"

#include <memory>

#include "api/bind.hpp"
#include "api/query_params.hpp"
#include "api/request_locals.hpp"
#include "catalogue/drafts.hpp"
#include "catalogue/editor_draft.hpp"
#include "core/client_errors.hpp"

// g++ 12 takes Asio's recycling frame allocator (aligned_alloc behind a class operator new) for a
// mismatch with its class operator delete in some coroutines; they are a pair.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace qel::api {
namespace {

// The proposed fields: an object of strings (which fields they may be is the service's check).
Result<std::map<std::string, std::string>> bindTexts(const http::Context& c) {
  auto body = c.bindBody();
  if (!body) return Fail(ErrInvalidBody);
  std::map<std::string, std::string> texts;
  for (const auto& member : *body) {
    if (!member.value().is_string()) return Fail(ErrInvalidFieldType);
    texts[std::string(member.key())] = std::string(member.value().get_string());
  }
  return texts;
}

class EditorDraftHandler {
 public:
  explicit EditorDraftHandler(const Services& s) : db_(s.db), langs_(s.langs) {}

  Task<Result<void>> Create(http::Context& c) const {
    QEL_CO_TRY(std::uint64_t userID, SignedInUserID(c));
    catalogue::EditorDraftRequest r;
    QEL_CO_TRY(r.productID, QueryID(c, "productID"));
    QEL_CO_TRY(r.shopID, QueryID(c, "productShopID"));
    QEL_CO_TRY(r.sourceLangID, QueryID(c, "sourceLangID"));
    QEL_CO_TRY(r.targetLangID, QueryID(c, "targetLangID"));
    QEL_CO_TRY(r.texts, bindTexts(c));
    QEL_CO_TRY(catalogue::Draft draft, co_await catalogue::SaveEditorDraft(db_, langs_, r, userID));
    c.json(201, catalogue::ToJson(draft));
    co_return Result<void>{};
  }

 private:
  db::Pool& db_;
  i18n::LangService& langs_;
};

}  // namespace

void EditorDraftRoutes(http::Group& drafts, const Services& s) {
  auto h = std::make_shared<const EditorDraftHandler>(s);
  drafts.post("", Bind(h, &EditorDraftHandler::Create));
}

}  // namespace qel::api
