/*
 * Takes translation drafts from waiting to decided: it reads them for a reviewer, saves approved
 * texts into the product and records the decision. List, Get and a bulk approval by job first fill
 * in the flags of waiting rows that have none, then turn rows into Draft values. Both approvals go
 * through Approve, which saves the product texts first and marks the draft only when that save
 * took effect. The mark applies only to a row that is still pending, and it refreshes the
 * product's kept states in the same transaction.
 */
#include "catalogue/drafts.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>

#include <tuple>

#include "core/client_errors.hpp"
#include "catalogue/draft_flags.hpp"
#include "catalogue/product_texts.hpp"
#include "catalogue/glossary.hpp"
#include "product/markup_structure.hpp"
#include "product/text_states.hpp"
#include "product/texts_tag.hpp"
#include "product/writable_texts.hpp"

// g++ 12 takes Asio's recycling frame allocator for a mismatch with its class operator delete in
// some coroutines of this file; they are a pair.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace qel::catalogue {
namespace {

namespace json = boost::json;

// draftFromRow reads these columns by position, so a change of order here must be made there too.
// The name comes from a LEFT JOIN: a draft whose source row is gone is still returned, with an
// empty name.
constexpr std::string_view kDraftColumns =
    "d.id, d.job_id, d.id_product, d.id_shop, d.id_lang, d.source_lang, d.source_digest, "
    "d.texts, d.target_tag, d.flagged, d.state, d.created_by, d.created_at, COALESCE(s.name, ''), "
    "d.flags";
constexpr std::string_view kDraftFrom =
    " FROM qel_translation_drafts d LEFT JOIN ps_product_lang s ON s.id_product = d.id_product "
    "AND s.id_shop = d.id_shop AND s.id_lang = d.source_lang ";

// Only the writable fields, only as texts: a row changed by hand cannot smuggle in more.
std::map<std::string, std::string> textsFrom(std::string_view stored) {
  std::map<std::string, std::string> out;
  boost::system::error_code ec;
  json::value v = json::parse(stored, ec);
  // Stored text that does not parse, or is not an object, gives a draft without texts rather than
  // an error.
  if (ec || !v.is_object()) return out;
  for (std::string_view field : product::kWritableFields) {
    const json::value* text = v.get_object().if_contains(field);
    if (text != nullptr && text->is_string()) {
      out.emplace(std::string(field), std::string(text->get_string()));
    }
  }
  return out;
}

Draft draftFromRow(const db::Row& r) {
  Draft d;
  d.id = r.u64(0);
  if (!r.isNull(1)) d.jobID = r.u64(1);
  d.productID = r.u64(2);
  d.shopID = r.u64(3);
  d.langID = r.u64(4);
  d.sourceLangID = r.u64(5);
  d.sourceDigest = r.str(6);
  d.texts = textsFrom(r.str(7));
  d.targetTag = r.optStr(8);
  d.flagged = r.boolean(9);
  d.state = r.str(10);
  d.createdBy = r.u64(11);
  d.createdAt = r.time(12);
  d.name = r.str(13);
  // A NULL means the checks have not been run for this row, and flagged stays as its column says.
  // Otherwise flagged is worked out again from the parsed flags, so the two agree in the result.
  if (std::optional<std::string> flags = r.optStr(14)) {
    boost::system::error_code ec;
    json::value v = json::parse(*flags, ec);
    if (!ec) d.flags = quality::FlagsFromJson(v);
    d.flagged = !d.flags.empty();
  }
  return d;
}

// Lays the draft's texts over the source texts. A field the draft leaves out keeps the source's
// text and so shows no difference when the two are compared: with a draft of the name alone, the
// description is the source's own.
model::ProductDescription proposalOf(const Draft& d,
                                     const std::optional<model::ProductDescription>& base) {
  model::ProductDescription p = base.value_or(model::ProductDescription{});
  p.LangID = d.langID;
  for (const auto& [field, text] : d.texts) {
    if (std::string* slot = product::MutableTextOf(p, field)) *slot = text;
  }
  return p;
}

}  // namespace

Task<Result<void>> DraftReview::fillMissingFlags(Scope scope, std::uint64_t id) {
  // Indexed by the numeric value of Scope, so the order must stay that of the enum: shop, job,
  // draft. The clauses are constants; the id itself is bound as a parameter.
  static constexpr std::string_view kWhere[] = {"id_shop = ?", "job_id = ?", "id = ?"};
  std::string sql =
      "SELECT id, id_product, id_shop, id_lang, source_lang, texts FROM qel_translation_drafts "
      "WHERE state = 'pending' AND flags IS NULL AND " +
      std::string(kWhere[static_cast<int>(scope)]) + " ORDER BY id LIMIT ?";
  // Ten rounds of 200 make at most 2000 drafts a call. No offset is needed, because a filled row
  // no longer matches flags IS NULL and the same statement then returns the next ones.
  constexpr std::uint64_t kBatch = 200;
  // Bounded per call: a shop with more old drafts gets the rest on the next reads.
  for (int round = 0; round < 10; ++round) {
    auto rows = co_await db_.queryAsync(sql, db::Params(id, kBatch));
    if (!rows) co_return Fail(wrap("database error", rows.error()));
    // Kept for one round, so 200 drafts of the same shop and language pair read their glossary
    // once instead of 200 times.
    std::map<std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>,
             std::vector<product::GlossaryTerm>>
        glossaries;
    for (const db::Row& r : *rows) {
      Draft d;
      d.id = r.u64(0);
      d.productID = r.u64(1);
      d.shopID = r.u64(2);
      d.langID = r.u64(3);
      d.sourceLangID = r.u64(4);
      d.texts = textsFrom(r.str(5));
      auto key = std::make_tuple(d.shopID, d.sourceLangID, d.langID);
      if (!glossaries.contains(key)) {
        TermPair pair{d.shopID, d.sourceLangID, d.langID};
        QEL_CO_TRY(glossaries[key], co_await Glossary(db_).Terms(pair));
      }
      QEL_CO_TRY(auto source, co_await ReadProductTexts(db_, d.productID, d.shopID, d.sourceLangID));
      // Without a source row both sides start from an empty description, and the draft is still
      // checked and given flags. Otherwise it would be picked up again on every read.
      model::ProductDescription base = source.value_or(model::ProductDescription{});
      StoredFlags flags = DraftFlags(base, proposalOf(d, source), glossaries[key]);
      // The repeated flags IS NULL lets the first writer win when two readers fill the same draft
      // at once. Updating no row is therefore not an error.
      auto done = co_await db_.execAsync(
          "UPDATE qel_translation_drafts SET flags = ?, flag_checks = ?, flagged = ? WHERE id = ? "
          "AND flags IS NULL",
          db::Params(flags.json, flags.checks, flags.flagged, d.id));
      if (!done) co_return Fail(wrap("database error", done.error()));
    }
    // A batch that is not full was the last one, which saves a further query.
    if (rows->size() < kBatch) break;
  }
  co_return Result<void>{};
}

// Finds a draft in any state, decided ones included; callers that need a waiting one must check
// for that themselves.
Task<Result<Draft>> DraftReview::read(std::uint64_t draftID) {
  static const std::string sql = std::string("SELECT ") + std::string(kDraftColumns) +
                                 std::string(kDraftFrom) + "WHERE d.id = ?";
  auto row = co_await db_.queryOneAsync(sql, db::Params(draftID));
  if (!row) {
    if (row.error().is(db::ErrRecordNotFound)) co_return Fail(ErrDraftNotFound);
    co_return Fail(wrap("database error", row.error()));
  }
  co_return draftFromRow(*row);
}

Task<Result<DraftsPage>> DraftReview::List(const DraftsQuery& query) {
  // Must come before the query, whose flag filters read the stored columns and not the JSON.
  QEL_CO_TRY_VOID(co_await fillMissingFlags(Scope::kShop, query.shopID));
  std::string sql = std::string("SELECT ") + std::string(kDraftColumns) +
                    std::string(kDraftFrom) + "WHERE d.id_shop = ? AND d.state = 'pending'";
  std::vector<db::Param> params{query.shopID};
  if (query.targetLangID) {
    sql += " AND d.id_lang = ?";
    params.emplace_back(*query.targetLangID);
  }
  if (query.jobID) {
    sql += " AND d.job_id = ?";
    params.emplace_back(*query.jobID);
  }
  if (query.productID) {
    sql += " AND d.id_product = ?";
    params.emplace_back(*query.productID);
  }
  // "any" and "none" are taken before check names, and an unset flag matches none of the three
  // branches, so it adds no condition. For a check's name, FIND_IN_SET compares whole entries:
  // "numbers" is found in "numbers,glossary", "number" is not.
  if (query.flag == "any") {
    sql += " AND d.flagged = 1";
  } else if (query.flag == "none") {
    sql += " AND d.flagged = 0";
  } else if (query.flag) {
    sql += " AND FIND_IN_SET(?, d.flag_checks) > 0";
    params.emplace_back(*query.flag);
  }
  sql += " ORDER BY d.id LIMIT ? OFFSET ?";
  // With a limit of 50, 51 rows are asked for; the 51st is not returned and only sets hasMore.
  params.emplace_back(query.limit + 1);
  params.emplace_back(query.offset);
  auto rows = co_await db_.queryAsync(sql, params);
  if (!rows) co_return Fail(wrap("database error", rows.error()));
  DraftsPage page;
  for (const db::Row& r : *rows) {
    if (page.drafts.size() == query.limit) {
      page.hasMore = true;
      break;
    }
    page.drafts.push_back(draftFromRow(r));
  }
  co_return page;
}

Task<Result<DraftView>> DraftReview::Get(std::uint64_t draftID) {
  // An unknown id matches no row here, so the error for it comes from the read below.
  QEL_CO_TRY_VOID(co_await fillMissingFlags(Scope::kDraft, draftID));
  DraftView v;
  QEL_CO_TRY(v.draft, co_await read(draftID));
  QEL_CO_TRY(v.source, co_await ReadProductTexts(db_, v.draft.productID, v.draft.shopID,
                                          v.draft.sourceLangID));
  QEL_CO_TRY(v.current,
             co_await ReadProductTexts(db_, v.draft.productID, v.draft.shopID, v.draft.langID));
  if (v.current) v.currentTag = product::ProductTextsTag(*v.current);
  co_return v;
}

// Returns false, not an error, when the draft was no longer pending. `productID` must be the
// draft's own product, since that is the one whose kept states are refreshed.
Task<Result<bool>> DraftReview::decide(std::uint64_t draftID, std::uint64_t productID,
                                       std::uint64_t userID, std::string_view state) {
  // The product's kept states follow the decision in its transaction.
  bool decided = false;
  // The lambda captures locals by reference, which holds because this coroutine waits for the
  // transaction before it returns.
  db::Pool::AsyncWork work = [&](db::Pool::AsyncTx& tx) -> Task<Result<void>> {
    QEL_CO_TRY(db::ExecResult done,
               co_await tx.exec("UPDATE qel_translation_drafts SET state = ?, decided_by = ?, "
                                "decided_at = NOW(3) WHERE id = ? AND state = 'pending'",
                                db::Params(std::string(state), userID, draftID)));
    // The state test inside the UPDATE settles a race: of two simultaneous decisions one changes
    // the row and the other changes none. The loser skips the refresh, having altered nothing.
    decided = done.affectedRows == 1;
    if (!decided) co_return Result<void>{};
    co_return co_await product::RefreshProductTextStates(tx, productID);
  };
  auto done = co_await db_.transactionAsync(work);
  if (!done) co_return Fail(wrap("database error", done.error()));
  co_return decided;
}

Task<Result<product::SaveOutcome>> DraftReview::Approve(std::uint64_t userID,
                                                        std::uint64_t draftID,
                                                        std::map<std::string, std::string> edits,
                                                        product::Precondition precondition) {
  QEL_CO_TRY(Draft d, co_await read(draftID));
  // Tested before the save, so a draft found already decided does not write its texts over the
  // product again.
  if (d.state != "pending") co_return Fail(ErrDraftDecided);
  std::map<std::string, std::string> updates = d.texts;
  // Edits win field by field and may add fields: a draft with name A and description B, edited
  // with name C, saves C and B.
  for (auto& [field, text] : edits) updates[field] = std::move(text);
  // Passed to the save by address; it lives in this coroutine's frame until the awaited save is
  // done.
  product::SaveOrigin origin{.jobID = d.jobID,
                             .draftID = d.id,
                             .sourceLangID = d.sourceLangID,
                             .sourceDigest = d.sourceDigest};
  QEL_CO_TRY(product::SaveOutcome saved,
             co_await products_.SaveProductDescription(userID, d.productID, d.shopID, d.langID,
                                                       std::move(updates),
                                                       std::move(precondition), &origin));
  // When the precondition did not hold nothing is marked, and the draft stays pending for another
  // attempt.
  if (saved.saved) QEL_CO_TRY_VOID(co_await decide(d.id, d.productID, userID, "approved"));
  co_return saved;
}

Task<Result<void>> DraftReview::Reject(std::uint64_t userID, std::uint64_t draftID) {
  // Read for its product id, and so that an unknown draft gives ErrDraftNotFound. The state is
  // left to decide, whose UPDATE tests it at the moment of the change.
  QEL_CO_TRY(Draft d, co_await read(draftID));
  QEL_CO_TRY(bool decided, co_await decide(d.id, d.productID, userID, "rejected"));
  if (!decided) co_return Fail(ErrDraftDecided);
  co_return Result<void>{};
}

Task<Result<BulkOutcome>> DraftReview::ApproveMany(std::uint64_t userID,
                                                   std::vector<std::uint64_t> ids,
                                                   std::optional<std::uint64_t> jobID) {
  // Given ids take precedence and `jobID` is then ignored; with neither, the outcome is empty. The
  // job's drafts are taken by lowest id, up to kMaxBulkDrafts, and flags are filled first because
  // the selection goes by the flagged column.
  if (ids.empty() && jobID) {
    QEL_CO_TRY_VOID(co_await fillMissingFlags(Scope::kJob, *jobID));
    auto rows = co_await db_.queryAsync(
        "SELECT id FROM qel_translation_drafts WHERE job_id = ? AND state = 'pending' AND "
        "flagged = 0 ORDER BY id LIMIT ?",
        db::Params(*jobID, static_cast<std::uint64_t>(kMaxBulkDrafts)));
    if (!rows) co_return Fail(wrap("database error", rows.error()));
    for (const db::Row& r : *rows) ids.push_back(r.u64(0));
  }
  BulkOutcome out;
  // Drafts are handled one by one, each with its own save, so an error on one is recorded and the
  // rest go on.
  for (std::uint64_t id : ids) {
    auto d = co_await read(id);
    if (!d) {
      out.failed.emplace_back(id, d.error());
      continue;
    }
    // Saved only over the target the draft was made beside: a text changed since is a person's.
    product::Precondition precondition;
    if (d->targetTag) {
      precondition = [tag = *d->targetTag](std::string_view current) { return current == tag; };
    } else {
      // No tag means there was no target text to take one from when the draft was made. A target
      // row found now appeared since, and counts as a conflict.
      auto existing = co_await ReadProductTexts(db_, d->productID, d->shopID, d->langID);
      if (!existing) {
        out.failed.emplace_back(id, existing.error());
        continue;
      }
      if (*existing) {
        out.conflicts.push_back(id);
        continue;
      }
    }
    // Approve reads the draft again, so a tagged id listed twice is approved the first time and
    // then lands in failed as already decided.
    auto saved = co_await Approve(userID, id, {}, std::move(precondition));
    if (!saved) {
      out.failed.emplace_back(id, saved.error());
    } else if (saved->saved) {
      out.approved.push_back(id);
    } else {
      out.conflicts.push_back(id);
    }
  }
  co_return out;
}

json::value ToJson(const Draft& d) {
  json::object texts;
  for (const auto& [field, text] : d.texts) texts[field] = text;
  json::object o;
  o["id"] = d.id;
  if (d.jobID) {
    o["job_id"] = *d.jobID;
  } else {
    o["job_id"] = nullptr;
  }
  o["product_id"] = d.productID;
  o["shop_id"] = d.shopID;
  o["lang_id"] = d.langID;
  o["source_lang_id"] = d.sourceLangID;
  o["name"] = d.name;
  o["flagged"] = d.flagged;
  o["flags"] = quality::ToJson(d.flags);
  o["state"] = d.state;
  o["created_by"] = d.createdBy;
  o["created_at"] = FormatRFC3339(d.createdAt, true);
  o["texts"] = std::move(texts);
  return o;
}

json::value ToJson(const DraftsPage& p) {
  json::array drafts;
  for (const Draft& d : p.drafts) drafts.push_back(ToJson(d));
  return json::object{{"drafts", std::move(drafts)}, {"has_more", p.hasMore}};
}

json::value ToJson(const DraftView& v) {
  json::object o;
  o["draft"] = ToJson(v.draft);
  o["source"] = v.source ? model::ToJson(*v.source) : json::value(nullptr);
  o["current"] = v.current ? model::ToJson(*v.current) : json::value(nullptr);
  // Null when the target row is missing, so a client can tell that from a real tag.
  o["etag"] = v.current ? json::value(v.currentTag) : json::value(nullptr);
  model::ProductDescription source = v.source.value_or(model::ProductDescription{});
  // Worked out for each view from the draft as stored, without a reviewer's edits. A missing
  // source is compared as an empty description.
  o["markup_differences"] = product::MarkupDifferencesJson(source, proposalOf(v.draft, v.source));
  return o;
}

json::value ToJson(const BulkOutcome& o) {
  json::array approved(o.approved.begin(), o.approved.end());
  json::array conflicts(o.conflicts.begin(), o.conflicts.end());
  json::array failed;
  // Only the id is given out; the error kept beside it in the outcome does not reach the JSON.
  for (const auto& [id, err] : o.failed) failed.push_back(json::object{{"id", id}});
  return json::object{{"approved", std::move(approved)},
                      {"conflicts", std::move(conflicts)},
                      {"failed", std::move(failed)}};
}

}  // namespace qel::catalogue
