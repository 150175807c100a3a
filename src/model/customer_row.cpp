/*
 * Maps a Customer to and from qel_customers, for reading and for writing whole records. Both
 * statements are built from kWritableColumns and take their values from writableParams, so the two
 * lists must keep the same order and length. Reading instead follows kCustomerColumns, which has
 * the id in front. A new column therefore has to be added to all of these together.
 */
#include "model/customer_row.hpp"

#include <fmt/format.h>

namespace qel::model {
namespace {

// The columns written by INSERT and UPDATE, in the order of the parameter lists below.
constexpr std::string_view kWritableColumns[] = {
    "email", "password", "first_name", "last_name", "role", "provider", "provider_id",
    "avatar_url", "is_active", "email_verified", "email_verification_token",
    "email_verification_expires", "password_reset_token", "password_reset_expires",
    "last_password_reset_request", "last_login_at", "lang", "created_at", "updated_at",
    "deleted_at"};

// The values bind to the question marks by position alone. Two neighbours of the same type, such
// as FirstName and LastName, could be swapped here without an error and would be stored in each
// other's column.
std::vector<db::Param> writableParams(const Customer& c) {
  return {c.Email,
          c.Password,
          c.FirstName,
          c.LastName,
          c.Role,
          c.Provider,
          c.ProviderID,
          c.AvatarURL,
          c.IsActive,
          c.EmailVerified,
          c.EmailVerificationToken,
          c.EmailVerificationExpires,
          c.PasswordResetToken,
          c.PasswordResetExpires,
          c.LastPasswordResetRequest,
          c.LastLoginAt,
          c.Lang,
          c.CreatedAt,
          c.UpdatedAt,
          c.DeletedAt};
}

// Columns and marks grow in the same loop, so their counts always agree: the 20 writable columns
// give 20 question marks.
std::string buildInsertSql() {
  std::string cols, marks;
  for (std::string_view col : kWritableColumns) {
    if (!cols.empty()) {
      cols += ", ";
      marks += ", ";
    }
    cols += col;
    marks += "?";
  }
  return fmt::format("INSERT INTO qel_customers ({}) VALUES ({})", cols, marks);
}

std::string buildUpdateSql() {
  std::string sets;
  for (std::string_view col : kWritableColumns) {
    if (!sets.empty()) sets += ", ";
    sets += fmt::format("{} = ?", col);
  }
  // The id is the last placeholder, after the 20 of the SET list. The update may itself fill
  // deleted_at, but a row already marked as deleted no longer matches, so this statement cannot
  // bring it back.
  return fmt::format("UPDATE qel_customers SET {} WHERE id = ? AND deleted_at IS NULL", sets);
}

}  // namespace

Customer CustomerFromRow(const db::Row& row, size_t first) {
  // Each read advances i by one, so the statement order is the column order; a skipped or swapped
  // line would shift the values after it.
  size_t i = first;
  Customer c;
  c.ID = row.u64(i++);
  c.Email = row.str(i++);
  c.Password = row.str(i++);
  c.FirstName = row.str(i++);
  c.LastName = row.str(i++);
  c.Role = row.str(i++);
  c.Provider = row.str(i++);
  c.ProviderID = row.str(i++);
  c.AvatarURL = row.str(i++);
  c.IsActive = row.boolean(i++);
  c.EmailVerified = row.boolean(i++);
  c.EmailVerificationToken = row.str(i++);
  c.EmailVerificationExpires = row.optTime(i++);
  c.PasswordResetToken = row.str(i++);
  c.PasswordResetExpires = row.optTime(i++);
  c.LastPasswordResetRequest = row.optTime(i++);
  c.LastLoginAt = row.optTime(i++);
  c.Lang = row.str(i++);
  c.CreatedAt = row.time(i++);
  c.UpdatedAt = row.time(i++);
  c.DeletedAt = row.optTime(i++);
  return c;
}

// This changes the record itself, so it has to run before CustomerInsertParams for the defaults to
// reach the statement. A role that is set but unknown is left as it is.
void ApplyCustomerInsertDefaults(Customer& c) {
  if (c.Role.empty()) c.Role = kRoleUser;
  if (c.Provider.empty()) c.Provider = kProviderLocal;
  if (c.Lang.empty()) c.Lang = "en";
  // The column default is true, so a false flag is indistinguishable from "not set".
  if (!c.IsActive) c.IsActive = true;
}

const std::string& CustomerInsertSql() {
  // Built on the first call and kept for the life of the process, so the returned reference stays
  // valid.
  static const std::string sql = buildInsertSql();
  return sql;
}

std::vector<db::Param> CustomerInsertParams(const Customer& c) { return writableParams(c); }

const std::string& CustomerUpdateSql() {
  static const std::string sql = buildUpdateSql();
  return sql;
}

std::vector<db::Param> CustomerUpdateParams(const Customer& c) {
  std::vector<db::Param> params = writableParams(c);
  // Appended last to match the id in the WHERE clause, giving 21 parameters in all.
  params.emplace_back(c.ID);
  return params;
}

}  // namespace qel::model
