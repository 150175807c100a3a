// UserSession: the public view of a signed-in account (built by Customer::ToSession).
#pragma once

#include <boost/json/value.hpp>

#include <cstdint>
#include <string>

namespace qel::model {

struct UserSession {
  std::uint64_t UserID = 0;
  std::string Email;
  std::string Username;  // never filled: always empty
  std::string Role;
  std::string FirstName;
  std::string LastName;
  std::string Lang;
};

// {"user_id", "email", "username", "role", "first_name", "last_name", "lang"} in that order.
boost::json::value ToJson(const UserSession& s);

}  // namespace qel::model
