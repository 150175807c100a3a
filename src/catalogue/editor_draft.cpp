/*
 * Checks a translation written by hand, stores it as a pending row in qel_translation_drafts and
 * returns it as a Draft. SaveEditorDraft refuses unusable fields and languages and loads the
 * pair's guide first, so the transaction holds just the steps that belong together. There the
 * source row is read, the quality checks run on it, the target's tag is taken, the waiting draft
 * is superseded, the new row is inserted and the product's text states are refreshed. The work
 * fills the outer draft and flags by reference, and the draft is returned only if the transaction
 * succeeds.
 */
#include "catalogue/editor_draft.hpp"

#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

#include <algorithm>

#include "catalogue/draft_flags.hpp"
#include "catalogue/supersede_drafts.hpp"
#include "catalogue/translation_guides.hpp"
#include "core/client_errors.hpp"
#include "model/product_description_row.hpp"
#include "product/field_limits.hpp"
#include "product/text_basis.hpp"
#include "product/text_states.hpp"
#include "product/texts_tag.hpp"
#include "product/writable_texts.hpp"
#include "quality/checks.hpp"

// g++ 12 takes Asio's recycling frame allocator (aligned_alloc behind a class operator new) for a
// mismatch with its class operator delete in some coroutines; they are a pair.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace qel::catalogue {
namespace {

bool isWritable(std::string_view field) {
  return std::find(product::kWritableFields.begin(), product::kWritableFields.end(), field) !=
         product::kWritableFields.end();
}

Result<void> checkTexts(const std::map<std::string, std::string>& texts) {
  if (texts.empty()) return Fail(ErrBadAttribute);
  for (const auto& [field, text] : texts) {
    // The order matters: FitsColumn is asked only about a field already known to be writable. One
    // bad field refuses the whole draft.
    if (!isWritable(field) || !product::FitsColumn(field, text)) return Fail(ErrBadAttribute);
  }
  return {};
}

bool isActive(const std::vector<model::Language>& active, std::uint64_t id) {
  return std::any_of(active.begin(), active.end(),
                     [id](const model::Language& l) { return l.ID == id; });
}

// Used for both the source and the target row. The digest comes after the model's columns, so
// ProductDescriptionFromRow still finds those at their own positions.
const std::string& rowSql() {
  static const std::string sql =
      std::string("SELECT ") + std::string(model::kProductDescriptionColumns) + ", " +
      product::TextsDigestSql("ps_product_lang") +
      " FROM ps_product_lang WHERE id_product = ? AND id_shop = ? AND id_lang = ?";
  return sql;
}

}  // namespace

Task<Result<Draft>> SaveEditorDraft(db::Pool& db, i18n::LangService& langs,
                                    const EditorDraftRequest& r, std::uint64_t userID) {
  QEL_CO_TRY_VOID(checkTexts(r.texts));
  if (r.sourceLangID == r.targetLangID) co_return Fail(ErrBadAttribute);
  QEL_CO_TRY(std::vector<model::Language> active, co_await langs.GetActiveAsync());
  if (!isActive(active, r.sourceLangID) || !isActive(active, r.targetLangID)) {
    co_return Fail(ErrBadAttribute);
  }

  Draft d{.productID = r.productID,
          .shopID = r.shopID,
          .langID = r.targetLangID,
          .sourceLangID = r.sourceLangID,
          .texts = r.texts,
          .state = "pending",
          .createdBy = userID};
  boost::json::object stored;
  for (const auto& [field, text] : r.texts) stored[field] = text;
  const std::string texts = boost::json::serialize(stored);
  const TermPair pair{r.shopID, r.sourceLangID, r.targetLangID};
  QEL_CO_TRY(product::TranslationGuide guide, co_await LoadTranslationGuide(db, pair));
  StoredFlags flags;
  // Captures locals of this coroutine by reference, which holds because the transaction is awaited
  // below, before any of them goes out of scope.
  db::Pool::AsyncWork work = [&](db::Pool::AsyncTx& tx) -> Task<Result<void>> {
    QEL_CO_TRY(std::vector<db::Row> source,
               co_await tx.query(rowSql(), db::Params(r.productID, r.shopID, r.sourceLangID)));
    if (source.empty()) co_return Fail(ErrBadAttribute);
    model::ProductDescription sourceTexts = model::ProductDescriptionFromRow(source.front());
    d.name = sourceTexts.Name;
    // The digest follows the model's columns, numbered from 0, so 15 is right only while
    // kProductDescriptionColumns names fifteen; a column added there moves it.
    d.sourceDigest = source.front().str(15);
    // Checked like a job's draft: the proposal is the source with the draft's fields over it.
    model::ProductDescription proposal = sourceTexts;
    // Fields the draft leaves out keep the source's text, so a draft of one field is checked with
    // the other texts equal to the source.
    for (const auto& [field, text] : r.texts) {
      if (std::string* slot = product::MutableTextOf(proposal, field)) *slot = text;
    }
    d.flags = quality::RunChecks(sourceTexts, proposal, guide.terms);
    flags = StoreFlags(d.flags);
    d.flagged = flags.flagged;
    QEL_CO_TRY(std::vector<db::Row> target,
               co_await tx.query(rowSql(), db::Params(r.productID, r.shopID, r.targetLangID)));
    // No target row leaves the tag empty, stored as NULL; the reset keeps a tag from an earlier
    // run of this work from staying.
    d.targetTag.reset();
    if (!target.empty()) {
      d.targetTag = product::ProductTextsTag(model::ProductDescriptionFromRow(target.front()));
    }
    // The waiting draft of this product and language makes way, as for a job's newer draft.
    QEL_CO_TRY_VOID(co_await SupersedeWaitingDrafts(tx, r.productID, r.shopID, r.targetLangID));
    // Made before the statement: g++ 12 destroys a conditional's temporaries in a co_await
    // expression twice.
    db::Param tag = d.targetTag ? db::Param(*d.targetTag) : db::Param(nullptr);
    QEL_CO_TRY(
        db::ExecResult made,
        co_await tx.exec(
            "INSERT INTO qel_translation_drafts (job_id, id_product, id_shop, id_lang, "
            "source_lang, source_digest, texts, target_tag, flagged, flags, flag_checks, state, "
            "created_by, created_at) VALUES (NULL, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'pending', "
            "?, NOW(3))",
            db::Params(r.productID, r.shopID, r.targetLangID, r.sourceLangID, d.sourceDigest, texts,
                       tag, d.flagged, flags.json, flags.checks, userID)));
    d.id = made.insertId;
    // In the same transaction, so the states and the draft are committed or rolled back together.
    QEL_CO_TRY_VOID(co_await product::RefreshProductTextStates(tx, r.productID));
    co_return Result<void>{};
  };
  auto done = co_await db.transactionAsync(work);
  if (!done) co_return Fail(wrap("database error", done.error()));
  // The row's created_at is the database's NOW(3); this is the process's clock after the
  // transaction, so the two may differ slightly.
  d.createdAt = std::chrono::system_clock::now();
  co_return d;
}

}  // namespace qel::catalogue
