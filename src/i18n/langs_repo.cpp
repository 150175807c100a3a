/*
 * Runs the SQL for languages and translations on the pool and turns the rows into model objects or
 * bare ids. Full-row statements are put together from model::kLanguageColumns on first use and
 * kept in function-local statics, and model::LanguageFromRow reads the columns back by position,
 * so the two must agree on order. The language lookups skip soft-deleted rows, and where several
 * rows match, the lowest id wins. An empty ISO code or id 0 selects the lowest live id instead of
 * failing. Query errors pass to the caller through the QEL_TRY macros.
 */
#include "i18n/langs_repo.hpp"

#include <string>

#include "model/language_row.hpp"

namespace qel::i18n {

namespace {

// kLanguageColumns with every name qualified by `alias`, for the join of the translation load.
std::string qualified(std::string_view alias) {
  // Splits the list at commas and trims leading spaces: with alias "l", a list "id, name" becomes
  // "l.id, l.name". The split knows nothing of brackets, so a column expression containing a comma
  // would be cut in two.
  std::string out;
  std::string_view cols = model::kLanguageColumns;
  while (!cols.empty()) {
    size_t comma = cols.find(',');
    std::string_view name = cols.substr(0, comma);
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    if (!out.empty()) out += ", ";
    out.append(alias).append(".").append(name);
    // Must leave here: npos + 1 wraps to 0, so remove_prefix would drop nothing and the last name
    // would repeat forever.
    if (comma == std::string_view::npos) break;
    cols.remove_prefix(comma + 1);
  }
  return out;
}

// `where` is pasted into the statement unchanged and may also carry ORDER BY and LIMIT. Values
// belong in `?` placeholders, bound when the query runs.
std::string languageSelect(std::string_view where) {
  return std::string("SELECT ")
      .append(model::kLanguageColumns)
      .append(" FROM qel_language WHERE ")
      .append(where);
}

// The same conditions as above, selecting only the id (the default's is LangsRepo::kDefaultIDSql).
constexpr const char* kIdByIsoSql =
    "SELECT id FROM qel_language WHERE iso_code = ? AND deleted_at IS NULL ORDER BY id LIMIT 1";
constexpr const char* kIdByIdSql =
    "SELECT id FROM qel_language WHERE id = ? AND deleted_at IS NULL ORDER BY id LIMIT 1";
constexpr const char* kFirstIdSql =
    "SELECT id FROM qel_language WHERE deleted_at IS NULL ORDER BY id LIMIT 1";

const std::string& activeSql() {
  static const std::string sql = languageSelect("active = 1 AND deleted_at IS NULL");
  return sql;
}
// If several rows are flagged as default, the lowest id is taken, the same row that MIN(id) in
// kDefaultIDSql picks, so GetDefault and GetDefaultIDAsync agree.
const std::string& defaultSql() {
  static const std::string sql =
      languageSelect("is_default = 1 AND deleted_at IS NULL ORDER BY id LIMIT 1");
  return sql;
}
const std::string& byIsoSql() {
  static const std::string sql =
      languageSelect("iso_code = ? AND deleted_at IS NULL ORDER BY id LIMIT 1");
  return sql;
}
const std::string& byIdSql() {
  static const std::string sql =
      languageSelect("id = ? AND deleted_at IS NULL ORDER BY id LIMIT 1");
  return sql;
}
const std::string& firstSql() {
  static const std::string sql = languageSelect("deleted_at IS NULL ORDER BY id LIMIT 1");
  return sql;
}

// One query for the rows and the records they refer to; a soft-deleted language joins as
// NULLs, so its record stays empty while its rows still load.
const std::string& translationsSql() {
  // translationFromRow reads this select list by position: 0-4 the translation, 5-6 the scope, 7-8
  // the component, then the language columns. A column added before the language part shifts
  // kTranslationLanguageColumn too.
  static const std::string sql =
      "SELECT t.lang_id, t.scope_id, t.component_id, t.`key`, t.data, s.id, s.name, c.id, "
      "c.name, " +
      qualified("l") +
      " FROM qel_translations t"
      " LEFT JOIN qel_scopes s ON s.id = t.scope_id"
      " LEFT JOIN qel_components c ON c.id = t.component_id"
      " LEFT JOIN qel_language l ON l.id = t.lang_id AND l.deleted_at IS NULL";
  return sql;
}

constexpr size_t kTranslationLanguageColumn = 9;

model::Translation translationFromRow(const db::Row& r) {
  model::Translation t;
  t.LangID = r.u64(0);
  t.ScopeID = r.u64(1);
  t.ComponentID = r.u64(2);
  t.Key = r.str(3);
  // A NULL text stays distinct from an empty one here; TranslationsStore later stores both as "".
  t.Data = r.optStr(4);
  t.Scope = {r.u64(5), r.str(6)};
  t.Component = {r.u64(7), r.str(8)};
  // NULL in the first language column is taken to mean that the join found no live language;
  // t.Language then keeps its default value.
  if (!r.isNull(kTranslationLanguageColumn)) {
    t.Language = model::LanguageFromRow(r, kTranslationLanguageColumn);
  }
  return t;
}

Result<model::Language> one(db::Pool& db, const std::string& sql,
                            const std::vector<db::Param>& params) {
  QEL_TRY(db::Row row, db.queryOne(sql, params));
  return model::LanguageFromRow(row);
}

// `sql` is held by reference across the suspension, so it must outlive the coroutine; the statics
// behind byIdSql and firstSql do. `params` is owned by the coroutine frame.
Task<Result<model::Language>> oneAsync(db::Pool& db, const std::string& sql,
                                       std::vector<db::Param> params) {
  QEL_CO_TRY(db::Row row, co_await db.queryOneAsync(sql, params));
  co_return model::LanguageFromRow(row);
}

// Parameters by value: the caller's vector may be a temporary of a co_await expression.
Task<Result<std::uint64_t>> oneId(db::Pool& db, std::string_view sql,
                                  std::vector<db::Param> params) {
  QEL_CO_TRY(db::Row row, co_await db.queryOneAsync(sql, params));
  co_return row.u64(0);
}


}  // namespace

// The statement has no ORDER BY, so callers must not rely on the order of the languages.
Task<Result<std::vector<model::Language>>> LangsRepo::GetActiveAsync() {
  QEL_CO_TRY(std::vector<db::Row> rows, co_await db_.queryAsync(activeSql()));
  std::vector<model::Language> out;
  out.reserve(rows.size());
  for (const db::Row& r : rows) out.push_back(model::LanguageFromRow(r));
  co_return out;
}

// Loads the whole table in no set order. Should two rows share language, scope, component and key,
// the store keeps whichever arrives last.
Task<Result<std::vector<model::Translation>>> LangsRepo::GetAllTranslationsAsync() {
  QEL_CO_TRY(std::vector<db::Row> rows, co_await db_.queryAsync(translationsSql()));
  std::vector<model::Translation> out;
  out.reserve(rows.size());
  for (const db::Row& r : rows) out.push_back(translationFromRow(r));
  co_return out;
}

Result<model::Language> LangsRepo::GetDefault() { return one(db_, defaultSql(), {}); }

Result<model::Language> LangsRepo::GetByISOCode(std::string_view isoCode) {
  // The fallback is the lowest live id, not the language flagged as default.
  if (isoCode.empty()) return one(db_, firstSql(), {});
  return one(db_, byIsoSql(), {std::string(isoCode)});
}

Result<model::Language> LangsRepo::GetById(std::uint64_t id) {
  if (id == 0) return one(db_, firstSql(), {});
  return one(db_, byIdSql(), {id});
}

Task<Result<model::Language>> LangsRepo::GetByIdAsync(std::uint64_t id) {
  if (id == 0) co_return co_await oneAsync(db_, firstSql(), db::Params());
  co_return co_await oneAsync(db_, byIdSql(), db::Params(id));
}

Task<Result<std::uint64_t>> LangsRepo::GetDefaultIDAsync() {
  QEL_CO_TRY(db::Row row, co_await db_.queryOneAsync(kDefaultIDSql));
  // MIN() over no rows is one row holding NULL: no default, as an empty result would say.
  if (row.isNull(0)) co_return Fail(db::ErrRecordNotFound);
  co_return row.u64(0);
}

// Takes the code by value because the caller's string may be gone by the time the coroutine
// resumes. It picks the same row as GetByISOCode.
Task<Result<std::uint64_t>> LangsRepo::GetIDByISOCodeAsync(std::string isoCode) {
  if (isoCode.empty()) co_return co_await oneId(db_, kFirstIdSql, db::Params());
  co_return co_await oneId(db_, kIdByIsoSql, db::Params(std::move(isoCode)));
}

// For a non-zero id this is an existence check: a live language gives back the same id, an unknown
// or soft-deleted one the error of an empty result.
Task<Result<std::uint64_t>> LangsRepo::GetIDByIdAsync(std::uint64_t id) {
  if (id == 0) co_return co_await oneId(db_, kFirstIdSql, db::Params());
  co_return co_await oneId(db_, kIdByIdSql, db::Params(id));
}

}  // namespace qel::i18n
