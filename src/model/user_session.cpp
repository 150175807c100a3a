/*
 * Turns a session into a JSON object whose members are inserted in a fixed order, which serialized
 * output keeps.
 */
#include "model/user_session.hpp"

#include <boost/json/object.hpp>

namespace qel::model {

boost::json::value ToJson(const UserSession& s) {
  boost::json::object o;
  o["user_id"] = s.UserID;
  o["email"] = s.Email;
  o["username"] = s.Username;
  o["role"] = s.Role;
  o["first_name"] = s.FirstName;
  o["last_name"] = s.LastName;
  o["lang"] = s.Lang;
  return o;
}

}  // namespace qel::model
