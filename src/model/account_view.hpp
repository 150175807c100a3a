// What the account administration shows of an account and of its recorded changes. The view
// never carries the password hash or any token.
#pragma once

#include <boost/json/value.hpp>
#include <cstdint>
#include <optional>
#include <string>

#include "core/time.hpp"
#include "db/pool.hpp"
#include "model/customer.hpp"

namespace qel::model {

// {"id", "email", "first_name", "last_name", "role", "provider", "avatar_url", "is_active",
//  "email_verified", "lang", "last_login_at", "created_at", "updated_at", "deleted_at"}; the
// role is the effective one ("user" for an unknown stored value), times are RFC 3339 or null.
boost::json::value AccountViewJson(const Customer& c);

// One recorded change of one field of an account (table qel_customer_changes).
struct AccountChange {
  std::uint64_t ID = 0;
  std::uint64_t CustomerID = 0;
  std::optional<std::uint64_t> ActorID;  // nullopt: the operator's command line
  std::string ActorEmail;                // as it was when the change was made
  std::string Field;                     // "role", "is_active", "deleted", "email"
  std::string OldValue;
  std::string NewValue;
  Time CreatedAt{};
};

inline constexpr std::string_view kAccountChangeColumns =
    "id, customer_id, actor_id, actor_email, field, old_value, new_value, created_at";
AccountChange AccountChangeFromRow(const db::Row& row);

// {"id", "customer_id", "actor_id", "actor_email", "field", "old_value", "new_value",
//  "created_at"}; actor_id is null for the operator.
boost::json::value ToJson(const AccountChange& c);

}  // namespace qel::model
