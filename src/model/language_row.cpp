/*
 * Fills a Language from consecutive columns of a row, by position, in the order of
 * kLanguageColumns.
 */
#include "model/language_row.hpp"

namespace qel::model {

Language LanguageFromRow(const db::Row& row, size_t first) {
  // With first = 2, for example, the id is read from column 2 and the flag from column 14.
  size_t i = first;
  Language l;
  l.ID = row.u64(i++);
  l.CreatedAt = row.time(i++);
  l.UpdatedAt = row.optTime(i++);
  l.DeletedAt = row.optTime(i++);
  l.Name = row.str(i++);
  l.IsoCode = row.str(i++);
  l.LangCode = row.str(i++);
  l.DateFormat = row.str(i++);
  l.DateFormatShort = row.str(i++);
  l.Rtl = row.boolean(i++);
  l.IsDefault = row.boolean(i++);
  l.Active = row.boolean(i++);
  l.Flag = row.str(i++);
  return l;
}

}  // namespace qel::model
