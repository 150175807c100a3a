#include "model/customer.hpp"

namespace qel::model {

std::string Customer::FullName() const {
  if (FirstName.empty() && LastName.empty()) return Email;
  return FirstName + " " + LastName;
}

UserSession Customer::ToSession() const {
  UserSession s;
  s.UserID = ID;
  s.Email = Email;
  s.Role = RoleName(EffectiveRole(Role));  // what the role rule grants, not a stray spelling
  s.FirstName = FirstName;
  s.LastName = LastName;
  s.Lang = Lang;
  return s;
}

}  // namespace qel::model
