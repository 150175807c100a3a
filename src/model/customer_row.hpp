// The mapping of qel_customers rows: the fixed column list, row reading, the insert defaults
// and the statements that write a whole record, so every statement maps a customer the same
// way. The statements themselves run in auth/accounts_store.hpp.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "db/pool.hpp"
#include "model/customer.hpp"

namespace qel::model {

// Every column in table order; CustomerFromRow reads them in this order.
inline constexpr std::string_view kCustomerColumns =
    "id, email, password, first_name, last_name, role, provider, provider_id, avatar_url, "
    "is_active, email_verified, email_verification_token, email_verification_expires, "
    "password_reset_token, password_reset_expires, last_password_reset_request, last_login_at, "
    "lang, created_at, updated_at, deleted_at";
inline constexpr size_t kCustomerColumnCount = 21;

// Reads the kCustomerColumns starting at column `first` of the row.
Customer CustomerFromRow(const db::Row& row, size_t first = 0);

// A field still at its zero value whose column has a default takes that default: role "user",
// provider "local", lang "en", is_active true (email_verified's default is false already).
void ApplyCustomerInsertDefaults(Customer& c);

// "INSERT INTO qel_customers (every column but id) VALUES (?...)" and its parameters.
const std::string& CustomerInsertSql();
std::vector<db::Param> CustomerInsertParams(const Customer& c);
// "UPDATE qel_customers SET (every column but id) WHERE id = ? AND deleted_at IS NULL".
const std::string& CustomerUpdateSql();
std::vector<db::Param> CustomerUpdateParams(const Customer& c);

}  // namespace qel::model
