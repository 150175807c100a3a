/*
 * Reads and writes a language's translation style, a formality and a one-line note, in one row per
 * language. A missing row or a NULL formality is read as empty text, so callers meet "unset" in a
 * single form; on the way out, storage and JSON turn an empty formality into null again.
 */
#include "catalogue/language_styles.hpp"

#include <boost/json/object.hpp>

#include "catalogue/glossary_rules.hpp"
#include "core/client_errors.hpp"
#include "product/field_limits.hpp"

namespace qel::catalogue {

Task<Result<std::vector<LanguageStyle>>> LanguageStyles::List() {
  // The LEFT JOIN keeps languages that have no style row, and COALESCE turns their NULLs into
  // empty text.
  auto rows = co_await db_.queryAsync(
      "SELECT l.id, COALESCE(s.formality, ''), COALESCE(s.note, '') FROM qel_language l "
      "LEFT JOIN qel_language_styles s ON s.lang_id = l.id WHERE l.active = 1 AND "
      "l.deleted_at IS NULL ORDER BY l.id");
  if (!rows) co_return Fail(wrap("database error", rows.error()));
  std::vector<LanguageStyle> out;
  for (const db::Row& r : *rows) out.push_back(LanguageStyle{r.u64(0), r.str(1), r.str(2)});
  co_return out;
}

Task<Result<LanguageStyle>> LanguageStyles::Get(std::uint64_t langID) {
  auto rows = co_await db_.queryAsync(
      "SELECT COALESCE(formality, ''), note FROM qel_language_styles WHERE lang_id = ?",
      db::Params(langID));
  if (!rows) co_return Fail(wrap("database error", rows.error()));
  LanguageStyle out{.langID = langID};
  if (!rows->empty()) {
    out.formality = rows->front().str(0);
    out.note = rows->front().str(1);
  }
  co_return out;
}

Task<Result<LanguageStyle>> LanguageStyles::Put(std::uint64_t userID, const LanguageStyle& style) {
  bool formality = style.formality.empty() || style.formality == product::kFormalityFormal ||
                   style.formality == product::kFormalityInformal;
  // The length is counted in code points, not bytes, so an accented letter costs no more than a
  // plain one.
  if (!formality || product::CountCodePoints(style.note) > kMaxNoteCharacters ||
      !IsOneLine(style.note)) {
    co_return Fail(ErrLanguageStyleInvalid);
  }
  // Only missing or deleted languages are refused. An inactive one can be given a style, though
  // List will not show it.
  auto language = co_await db_.queryAsync(
      "SELECT id FROM qel_language WHERE id = ? AND deleted_at IS NULL", db::Params(style.langID));
  if (!language) co_return Fail(wrap("database error", language.error()));
  if (language->empty()) co_return Fail(ErrLanguageNotFound);
  db::Param level = style.formality.empty() ? db::Param(nullptr) : db::Param(style.formality);
  // Replaces the whole style: an empty note or formality clears what was stored before.
  auto done = co_await db_.execAsync(
      "INSERT INTO qel_language_styles (lang_id, formality, note, updated_at, updated_by) VALUES "
      "(?, ?, ?, NOW(3), ?) ON DUPLICATE KEY UPDATE formality = VALUES(formality), note = "
      "VALUES(note), updated_at = VALUES(updated_at), updated_by = VALUES(updated_by)",
      db::Params(style.langID, level, style.note, userID));
  if (!done) co_return Fail(wrap("database error", done.error()));
  co_return style;
}

boost::json::value ToJson(const LanguageStyle& s) {
  return boost::json::object{{"lang_id", s.langID},
                             {"formality", s.formality.empty() ? boost::json::value(nullptr)
                                                               : boost::json::value(s.formality)},
                             {"note", s.note}};
}

}  // namespace qel::catalogue
