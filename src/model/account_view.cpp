/*
 * Builds the JSON for accounts and their recorded changes, and reads change rows from the
 * database. A change goes from a row, by column position, into an AccountChange and from there to
 * JSON.
 */
#include "model/account_view.hpp"

#include <boost/json/object.hpp>

namespace qel::model {
namespace {

boost::json::value timeOrNull(const std::optional<Time>& t) {
  if (!t) return nullptr;
  return boost::json::string(FormatRFC3339(*t, true));
}

}  // namespace

boost::json::value AccountViewJson(const Customer& c) {
  boost::json::object o;
  o["id"] = c.ID;
  o["email"] = c.Email;
  o["first_name"] = c.FirstName;
  o["last_name"] = c.LastName;
  o["role"] = RoleName(EffectiveRole(c.Role));
  o["provider"] = c.Provider;
  o["avatar_url"] = c.AvatarURL;
  o["is_active"] = c.IsActive;
  o["email_verified"] = c.EmailVerified;
  o["lang"] = c.Lang;
  o["last_login_at"] = timeOrNull(c.LastLoginAt);
  // CreatedAt and UpdatedAt are plain Time values that convert to a filled optional, so they never
  // come out as null here; LastLoginAt and DeletedAt can.
  o["created_at"] = timeOrNull(c.CreatedAt);
  o["updated_at"] = timeOrNull(c.UpdatedAt);
  o["deleted_at"] = timeOrNull(c.DeletedAt);
  return o;
}

// The positions 0 to 7 follow kAccountChangeColumns, so a column added or moved there must be
// moved here too.
AccountChange AccountChangeFromRow(const db::Row& row) {
  AccountChange c;
  c.ID = row.u64(0);
  c.CustomerID = row.u64(1);
  // NULL is tested first so that a missing actor stays nullopt instead of being read as an id.
  if (!row.isNull(2)) c.ActorID = row.u64(2);
  c.ActorEmail = row.str(3);
  c.Field = row.str(4);
  c.OldValue = row.str(5);
  c.NewValue = row.str(6);
  c.CreatedAt = row.time(7);
  return c;
}

boost::json::value ToJson(const AccountChange& c) {
  boost::json::object o;
  o["id"] = c.ID;
  o["customer_id"] = c.CustomerID;
  o["actor_id"] = c.ActorID ? boost::json::value(*c.ActorID) : boost::json::value(nullptr);
  o["actor_email"] = c.ActorEmail;
  o["field"] = c.Field;
  o["old_value"] = c.OldValue;
  o["new_value"] = c.NewValue;
  o["created_at"] = FormatRFC3339(c.CreatedAt, true);
  return o;
}

}  // namespace qel::model
