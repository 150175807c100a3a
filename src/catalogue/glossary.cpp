/*
 * Keeps glossary terms in qel_glossary_terms and writes a history entry in the same transaction as
 * each change, so neither is stored without the other. Create and Update pass the term through
 * CheckedTerm, look for another term with the same source, write, record, and read the row back
 * after the transaction. Import first sorts its rows into additions, changes, unchanged terms and
 * errors against the locked terms of the pair, then writes all of them or none. The JSON made by
 * ToJson is both the answer's form and what the history stores as a term's state before and after.
 */
#include "catalogue/glossary.hpp"

#include <algorithm>
#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "catalogue/glossary_rules.hpp"
#include "core/client_errors.hpp"
#include "db/like_pattern.hpp"

// g++ 12 takes Asio's recycling frame allocator for a mismatch with its class operator delete in
// some coroutines of this file; they are a pair.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace qel::catalogue {
namespace {

namespace json = boost::json;

// termFromRow reads these by position, 0 for id up to 10 for updated_by, so a column added or
// moved here must be changed there too.
constexpr std::string_view kTermColumns =
    "id, id_shop, source_lang, target_lang, source, target, kind, case_sensitive, note, "
    "updated_at, updated_by";
// History returns at most this many of the newest entries; older ones stay in the table.
constexpr std::uint64_t kMaxHistoryEntries = 500;

StoredTerm termFromRow(const db::Row& r) {
  StoredTerm t;
  t.term.id = r.u64(0);
  t.pair = TermPair{r.u64(1), r.u64(2), r.u64(3)};
  t.term.source = r.str(4);
  t.term.target = r.str(5);
  t.term.kind = r.str(6);
  t.term.caseSensitive = r.boolean(7);
  t.term.note = r.str(8);
  t.updatedAt = r.time(9);
  t.updatedBy = r.u64(10);
  return t;
}

// Compares what a user can edit; id, pair, time and author are left out. Update and Import use it
// to tell a real change from one that would write the same term again.
bool sameFields(const product::GlossaryTerm& a, const product::GlossaryTerm& b) {
  return a.source == b.source && a.target == b.target && a.kind == b.kind &&
         a.caseSensitive == b.caseSensitive && a.note == b.note;
}

// The stored term with its id and pair as it will read once written (the time is the write's).
std::string termJson(const product::GlossaryTerm& t, const TermPair& pair, std::uint64_t id,
                     std::uint64_t userID) {
  StoredTerm s{.term = t, .pair = pair, .updatedAt = SystemNow(), .updatedBy = userID};
  s.term.id = id;
  return json::serialize(ToJson(s));
}

using Tx = db::Pool::AsyncTx;

// The terms of the pair whose source is `term`'s under either's case rule, locked (their
// folded source's index range, so that no other such term is added meanwhile).
Task<Result<bool>> hasSameSource(Tx& tx, const TermPair& pair, const product::GlossaryTerm& term,
                                 std::uint64_t except) {
  // The folded source finds the candidates through equality in SQL, and SameSource then decides
  // with both terms' case rules. Two case-sensitive terms that differ only in case can share a
  // fold without being the same source.
  QEL_CO_TRY(std::vector<db::Row> rows,
             co_await tx.query("SELECT id, source, case_sensitive FROM qel_glossary_terms WHERE "
                               "id_shop = ? AND source_lang = ? AND target_lang = ? AND "
                               "source_fold = ? FOR UPDATE",
                               db::Params(pair.shopID, pair.sourceLangID, pair.targetLangID,
                                          product::FoldCase(term.source))));
  for (const db::Row& r : rows) {
    // Update passes the term's own id as `except`, so that a term does not clash with itself;
    // Create passes 0 because its term has no id yet.
    if (r.u64(0) != except &&
        product::SameSource(r.str(1), r.boolean(2), term.source, term.caseSensitive)) {
      co_return true;
    }
  }
  co_return false;
}

Task<Result<std::uint64_t>> countTerms(Tx& tx, const TermPair& pair) {
  QEL_CO_TRY(std::vector<db::Row> rows,
             co_await tx.query("SELECT COUNT(*) FROM qel_glossary_terms WHERE id_shop = ? AND "
                               "source_lang = ? AND target_lang = ?",
                               db::Params(pair.shopID, pair.sourceLangID, pair.targetLangID)));
  co_return rows.empty() ? 0 : rows.front().u64(0);
}

// source_fold is derived from the source here and in updateTerm. hasSameSource searches by it, so
// a write that left it out of step would hide the term from the duplicate check.
Task<Result<std::uint64_t>> insertTerm(Tx& tx, std::uint64_t userID, const TermPair& pair,
                                       const product::GlossaryTerm& t) {
  QEL_CO_TRY(db::ExecResult done,
             co_await tx.exec("INSERT INTO qel_glossary_terms (id_shop, source_lang, target_lang, "
                              "source, source_fold, target, kind, case_sensitive, note, "
                              "updated_at, updated_by) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, "
                              "NOW(3), ?)",
                              db::Params(pair.shopID, pair.sourceLangID, pair.targetLangID,
                                         t.source, product::FoldCase(t.source), t.target, t.kind,
                                         t.caseSensitive, t.note, userID)));
  co_return done.insertId;
}

Task<Result<void>> updateTerm(Tx& tx, std::uint64_t userID, std::uint64_t id,
                              const product::GlossaryTerm& t) {
  QEL_CO_TRY_VOID(co_await tx.exec(
      "UPDATE qel_glossary_terms SET source = ?, source_fold = ?, target = ?, kind = ?, "
      "case_sensitive = ?, note = ?, updated_at = NOW(3), updated_by = ? WHERE id = ?",
      db::Params(t.source, product::FoldCase(t.source), t.target, t.kind, t.caseSensitive, t.note,
                 userID, id)));
  co_return Result<void>{};
}

// Runs in the caller's transaction, after the change it describes. A missing `before` or `after`
// is stored as NULL: a created term has no state before, a deleted one none after.
Task<Result<void>> record(Tx& tx, std::uint64_t termID, std::string_view action,
                          std::uint64_t userID, std::optional<std::string> before,
                          std::optional<std::string> after) {
  db::Param b = before ? db::Param(*before) : db::Param(nullptr);
  db::Param a = after ? db::Param(*after) : db::Param(nullptr);
  QEL_CO_TRY_VOID(co_await tx.exec(
      "INSERT INTO qel_glossary_history (term_id, action, changed_by, changed_at, before_term, "
      "after_term) VALUES (?, ?, ?, NOW(3), ?, ?)",
      db::Params(termID, std::string(action), userID, b, a)));
  co_return Result<void>{};
}

}  // namespace

// Only a missing row becomes the client's ErrGlossaryTermNotFound; other failures are wrapped as
// database errors.
Task<Result<StoredTerm>> Glossary::read(std::uint64_t id) {
  static const std::string sql =
      std::string("SELECT ") + std::string(kTermColumns) + " FROM qel_glossary_terms WHERE id = ?";
  auto row = co_await db_.queryOneAsync(sql, db::Params(id));
  if (!row) {
    if (row.error().is(db::ErrRecordNotFound)) co_return Fail(ErrGlossaryTermNotFound);
    co_return Fail(wrap("database error", row.error()));
  }
  co_return termFromRow(*row);
}

Task<Result<std::vector<StoredTerm>>> Glossary::List(const TermPair& pair, std::string q) {
  std::string sql = std::string("SELECT ") + std::string(kTermColumns) +
                    " FROM qel_glossary_terms WHERE id_shop = ? AND source_lang = ? AND "
                    "target_lang = ?";
  std::vector<db::Param> params{pair.shopID, pair.sourceLangID, pair.targetLangID};
  if (!q.empty()) {
    // The columns' collation compares without case.
    sql += " AND (source LIKE ? ESCAPE '!' OR target LIKE ? ESCAPE '!' OR note LIKE ? ESCAPE '!')";
    // The pattern must be escaped with the same '!' that the ESCAPE clauses name, or a % or _
    // typed by the user would act as a wildcard. It is bound three times, once for each LIKE.
    std::string pattern = db::ContainsPattern(q);
    params.insert(params.end(), {pattern, pattern, pattern});
  }
  // The id gives sources that compare equal under the collation a fixed order.
  sql += " ORDER BY source, id";
  auto rows = co_await db_.queryAsync(sql, params);
  if (!rows) co_return Fail(wrap("database error", rows.error()));
  std::vector<StoredTerm> out;
  for (const db::Row& r : *rows) out.push_back(termFromRow(r));
  co_return out;
}

// An empty query makes List leave out its filter. The terms are moved out of the stored ones,
// which are dropped here.
Task<Result<std::vector<product::GlossaryTerm>>> Glossary::Terms(const TermPair& pair) {
  QEL_CO_TRY(std::vector<StoredTerm> stored, co_await List(pair, ""));
  std::vector<product::GlossaryTerm> out;
  out.reserve(stored.size());
  for (StoredTerm& s : stored) out.push_back(std::move(s.term));
  co_return out;
}

Task<Result<StoredTerm>> Glossary::Create(std::uint64_t userID, const TermPair& pair,
                                          product::GlossaryTerm fields) {
  // The term CheckedTerm returns is used from here on, not the fields as they came in; a refusal
  // ends the call before a transaction is opened.
  QEL_CO_TRY(product::GlossaryTerm term, CheckedTerm(std::move(fields)));
  std::uint64_t id = 0;
  db::Pool::AsyncWork work = [&](Tx& tx) -> Task<Result<void>> {
    // The lock taken by this lookup is held until the transaction ends, so it must come before the
    // insert.
    QEL_CO_TRY(bool taken, co_await hasSameSource(tx, pair, term, 0));
    if (taken) co_return Fail(ErrGlossaryTermExists);
    QEL_CO_TRY(std::uint64_t count, co_await countTerms(tx, pair));
    if (count >= kMaxTermsPerPair) co_return Fail(ErrGlossaryFull);
    // Assigns the outer id, which the history entry and the read after the transaction both need.
    QEL_CO_TRY(id, co_await insertTerm(tx, userID, pair, term));
    co_return co_await record(tx, id, "created", userID, std::nullopt,
                              termJson(term, pair, id, userID));
  };
  QEL_CO_TRY_VOID(co_await db_.transactionAsync(work));
  // Read back so that the caller gets the row as stored, with the database's own updated_at. If
  // the term is deleted in between, this answers ErrGlossaryTermNotFound although the creation is
  // in the history.
  co_return co_await read(id);
}

Task<Result<StoredTerm>> Glossary::Update(std::uint64_t userID, std::uint64_t id,
                                          const TermPatch& patch) {
  db::Pool::AsyncWork work = [&](Tx& tx) -> Task<Result<void>> {
    static const std::string sql = std::string("SELECT ") + std::string(kTermColumns) +
                                   " FROM qel_glossary_terms WHERE id = ? FOR UPDATE";
    // Locks the row, so that the state recorded as `before` is the one this update replaces and a
    // concurrent patch cannot be lost between the read and the write.
    QEL_CO_TRY(std::vector<db::Row> rows, co_await tx.query(sql, db::Params(id)));
    if (rows.empty()) co_return Fail(ErrGlossaryTermNotFound);
    StoredTerm before = termFromRow(rows.front());
    product::GlossaryTerm changed = before.term;
    if (patch.source) changed.source = *patch.source;
    if (patch.target) changed.target = *patch.target;
    if (patch.kind) changed.kind = *patch.kind;
    if (patch.caseSensitive) changed.caseSensitive = *patch.caseSensitive;
    if (patch.note) changed.note = *patch.note;
    // Checks the merged term, not the patch alone, since a new member has to be valid together
    // with those that stay.
    QEL_CO_TRY(changed, CheckedTerm(std::move(changed)));
    // Writes nothing and records nothing, so updated_at and updated_by keep their values. The
    // comparison comes after CheckedTerm, so it sees the term as it would be written.
    if (sameFields(changed, before.term)) co_return Result<void>{};
    // Needed even if the source stays: turning case sensitivity off can make this term match
    // another that differs only in case. The pair comes from the stored row, as a patch cannot
    // move a term.
    QEL_CO_TRY(bool taken, co_await hasSameSource(tx, before.pair, changed, id));
    if (taken) co_return Fail(ErrGlossaryTermExists);
    QEL_CO_TRY_VOID(co_await updateTerm(tx, userID, id, changed));
    co_return co_await record(tx, id, "updated", userID, json::serialize(ToJson(before)),
                              termJson(changed, before.pair, id, userID));
  };
  QEL_CO_TRY_VOID(co_await db_.transactionAsync(work));
  co_return co_await read(id);
}

Task<Result<void>> Glossary::Delete(std::uint64_t userID, std::uint64_t id) {
  db::Pool::AsyncWork work = [&](Tx& tx) -> Task<Result<void>> {
    static const std::string sql = std::string("SELECT ") + std::string(kTermColumns) +
                                   " FROM qel_glossary_terms WHERE id = ? FOR UPDATE";
    // Read before the deletion because the history needs the term's last state, which is gone
    // afterwards.
    QEL_CO_TRY(std::vector<db::Row> rows, co_await tx.query(sql, db::Params(id)));
    if (rows.empty()) co_return Fail(ErrGlossaryTermNotFound);
    QEL_CO_TRY_VOID(
        co_await tx.exec("DELETE FROM qel_glossary_terms WHERE id = ?", db::Params(id)));
    co_return co_await record(tx, id, "deleted", userID,
                              json::serialize(ToJson(termFromRow(rows.front()))), std::nullopt);
  };
  co_return co_await db_.transactionAsync(work);
}

// Reads only the history table, so a deleted term still has its entries. Creating or importing a
// term records one with it, which is why no entries at all is taken to mean that the id was never
// a term.
Task<Result<std::vector<TermHistoryEntry>>> Glossary::History(std::uint64_t id) {
  auto rows = co_await db_.queryAsync(
      "SELECT action, changed_by, changed_at, before_term, after_term FROM qel_glossary_history "
      "WHERE term_id = ? ORDER BY id DESC LIMIT ?",
      db::Params(id, kMaxHistoryEntries));
  if (!rows) co_return Fail(wrap("database error", rows.error()));
  if (rows->empty()) co_return Fail(ErrGlossaryTermNotFound);
  std::vector<TermHistoryEntry> out;
  for (const db::Row& r : *rows) {
    out.push_back(TermHistoryEntry{.action = r.str(0),
                                   .changedBy = r.u64(1),
                                   .changedAt = r.time(2),
                                   .before = r.optStr(3),
                                   .after = r.optStr(4)});
  }
  co_return out;
}

// Decides about every row before writing any, so a dry run and a real import report by the same
// rules. The fields are taken as given: CheckedTerm is not called here, so the rows must have been
// checked before.
Task<Result<ImportReport>> Glossary::Import(std::uint64_t userID, const TermPair& pair,
                                            const std::vector<ImportRow>& rows,
                                            const std::vector<CsvError>& errors, bool dryRun) {
  ImportReport report;
  std::vector<std::pair<std::uint64_t, product::GlossaryTerm>> changes;  // 0: an addition
  db::Pool::AsyncWork work = [&](Tx& tx) -> Task<Result<void>> {
    // Both results live outside the work, so they are set afresh at its start; a second run would
    // otherwise add to the first one's rows. Starting from the errors found while reading lets
    // them block the writes below.
    report = ImportReport{.dryRun = dryRun, .errors = errors};
    changes.clear();
    // Locks the pair's terms until the transaction ends, so that the matches found below still
    // hold when the changes are written.
    static const std::string sql = std::string("SELECT ") + std::string(kTermColumns) +
                                   " FROM qel_glossary_terms WHERE id_shop = ? AND source_lang = "
                                   "? AND target_lang = ? FOR UPDATE";
    QEL_CO_TRY(
        std::vector<db::Row> found,
        co_await tx.query(sql, db::Params(pair.shopID, pair.sourceLangID, pair.targetLangID)));
    std::vector<StoredTerm> existing;
    for (const db::Row& r : found) existing.push_back(termFromRow(r));
    std::vector<const product::GlossaryTerm*> seen;
    for (const ImportRow& row : rows) {
      const product::GlossaryTerm& t = row.term;
      // Compares with earlier rows of the same import, which are not in `existing`. The first row
      // with a source is kept and later ones are reported.
      bool repeated = std::any_of(seen.begin(), seen.end(), [&](const product::GlossaryTerm* s) {
        return product::SameSource(s->source, s->caseSensitive, t.source, t.caseSensitive);
      });
      std::vector<const StoredTerm*> matches;
      // More than one match is possible: with \"Oak\" and \"OAK\" stored as case-sensitive, a row
      // \"oak\" that ignores case matches both. The row is then an error, since nothing says which
      // term it should change.
      for (const StoredTerm& e : existing) {
        if (product::SameSource(e.term.source, e.term.caseSensitive, t.source, t.caseSensitive)) {
          matches.push_back(&e);
        }
      }
      if (repeated || matches.size() > 1) {
        report.errors.push_back(CsvError{row.line, &ErrGlossaryTermExists});
        continue;
      }
      seen.push_back(&t);
      if (matches.empty()) {
        // Counts the additions accepted so far as well as the stored terms. With room for two
        // more, the third new row is reported as full, while later rows that match a stored term
        // are still handled.
        if (existing.size() + report.added.size() >= kMaxTermsPerPair) {
          report.errors.push_back(CsvError{row.line, &ErrGlossaryFull});
          continue;
        }
        report.added.push_back(t);
        changes.emplace_back(0, t);
      } else if (sameFields(matches.front()->term, t)) {
        ++report.unchanged;
      } else {
        // Keeps the stored term beside the new fields, so the report can show both sides of the
        // change.
        report.updated.emplace_back(*matches.front(), t);
        changes.emplace_back(matches.front()->term.id, t);
      }
    }
    // One error stops every write, valid rows included. It still ends as a success, so the caller
    // receives the full report with its errors instead of a failure.
    if (dryRun || !report.errors.empty()) co_return Result<void>{};
    for (const auto& [id, t] : changes) {
      std::optional<std::string> before;
      std::uint64_t termID = id;
      // An addition gets its id from the insert, and `before` stays empty; a change keeps its id
      // and takes `before` from the terms read under the lock above.
      if (id == 0) {
        QEL_CO_TRY(termID, co_await insertTerm(tx, userID, pair, t));
      } else {
        for (const StoredTerm& e : existing) {
          if (e.term.id == id) before = json::serialize(ToJson(e));
        }
        QEL_CO_TRY_VOID(co_await updateTerm(tx, userID, id, t));
      }
      // Additions and changes are both recorded as \"imported\"; only the missing `before` tells
      // an addition apart.
      QEL_CO_TRY_VOID(co_await record(tx, termID, "imported", userID, before,
                                      termJson(t, pair, termID, userID)));
    }
    co_return Result<void>{};
  };
  auto done = co_await db_.transactionAsync(work);
  if (!done) co_return Fail(wrap("database error", done.error()));
  co_return report;
}

// The history stores this output as text, so entries already written keep the old member names if
// these are changed.
json::value ToJson(const StoredTerm& t) {
  return json::object{{"id", t.term.id},
                      {"product_shop_id", t.pair.shopID},
                      {"source_lang_id", t.pair.sourceLangID},
                      {"target_lang_id", t.pair.targetLangID},
                      {"source", t.term.source},
                      {"target", t.term.target},
                      {"kind", t.term.kind},
                      {"case_sensitive", t.term.caseSensitive},
                      {"note", t.term.note},
                      {"updated_at", FormatRFC3339(t.updatedAt, true)},
                      {"updated_by", t.updatedBy}};
}

// Holds the same five members that sameFields compares, without id, pair, time or author.
json::value FieldsJson(const product::GlossaryTerm& t) {
  return json::object{{"source", t.source},
                      {"target", t.target},
                      {"kind", t.kind},
                      {"case_sensitive", t.caseSensitive},
                      {"note", t.note}};
}

json::value ToJson(const TermHistoryEntry& e) {
  // Parses the stored text so that it is nested in the answer as an object, not as a quoted
  // string. A missing state and a text that does not parse both become null, so one unreadable
  // entry does not fail the whole history.
  auto stored = [](const std::optional<std::string>& text) -> json::value {
    if (!text) return nullptr;
    boost::system::error_code ec;
    json::value v = json::parse(*text, ec);
    return ec ? json::value(nullptr) : v;
  };
  return json::object{{"action", e.action},
                      {"changed_by", e.changedBy},
                      {"changed_at", FormatRFC3339(e.changedAt, true)},
                      {"before", stored(e.before)},
                      {"after", stored(e.after)}};
}

}  // namespace qel::catalogue
