/*
 * Builds the client JSON of a language in the caller's storage; an unset update or deletion time
 * leaves its member out instead of writing null.
 */
#include "model/language.hpp"

#include <boost/json/object.hpp>

namespace qel::model {

boost::json::value ToJson(const Language& l, boost::json::storage_ptr storage) {
  boost::json::object o(std::move(storage));
  // Room for all 13 members, both optional times included, so the object need not regrow while
  // filling.
  o.reserve(13);
  o["id"] = l.ID;
  o["created_at"] = FormatRFC3339(l.CreatedAt, true);
  if (l.UpdatedAt) o["updated_at"] = FormatRFC3339(*l.UpdatedAt, true);
  if (l.DeletedAt) o["deleted_at"] = FormatRFC3339(*l.DeletedAt, true);
  o["name"] = l.Name;
  o["iso_code"] = l.IsoCode;
  o["lang_code"] = l.LangCode;
  o["date_format"] = l.DateFormat;
  o["date_format_short"] = l.DateFormatShort;
  o["rtl"] = l.Rtl;
  o["is_default"] = l.IsDefault;
  o["active"] = l.Active;
  o["flag"] = l.Flag;
  return o;
}

}  // namespace qel::model
