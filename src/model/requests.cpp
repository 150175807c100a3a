/*
 * Copies the text members of a JSON body into typed request records and writes the token response.
 * The Bind functions all read through readText, so they share its treatment of absent, null and
 * wrongly typed members. They check types only: an empty object binds to a record of empty
 * strings, and whether a value is required or well formed is left to the caller.
 */
#include "model/requests.hpp"

#include <fmt/format.h>

#include <string_view>

#include "core/client_errors.hpp"

namespace qel::model {
namespace {

// Reads one text member: absent or null leaves `out` empty, any other non-string is an error.
Result<void> readText(const boost::json::object& body, std::string_view key, std::string& out) {
  const boost::json::value* v = body.if_contains(key);
  if (v == nullptr || v->is_null()) return {};
  if (!v->is_string()) {
    // A body with 5 under "email" gives: member "email" is not a string. Wrapping ErrInvalidBody
    // keeps the general kind of error with the detail.
    return Fail(wrap(fmt::format("member \"{}\" is not a string", key), ErrInvalidBody));
  }
  out.assign(v->get_string().data(), v->get_string().size());
  return {};
}

}  // namespace

Result<LoginRequest> BindLoginRequest(const boost::json::object& body) {
  LoginRequest r;
  QEL_TRY_VOID(readText(body, "email", r.Email));
  QEL_TRY_VOID(readText(body, "password", r.Password));
  return r;
}

Result<RegisterRequest> BindRegisterRequest(const boost::json::object& body) {
  RegisterRequest r;
  // Though its value is ignored, this member still goes through the type check, so a number here
  // is an error.
  QEL_TRY_VOID(readText(body, "error_msg", r.ErrorMsg));
  QEL_TRY_VOID(readText(body, "email", r.Email));
  QEL_TRY_VOID(readText(body, "password", r.Password));
  // The two passwords are only copied; they are not compared here.
  QEL_TRY_VOID(readText(body, "confirm_password", r.ConfirmPassword));
  QEL_TRY_VOID(readText(body, "first_name", r.FirstName));
  QEL_TRY_VOID(readText(body, "last_name", r.LastName));
  QEL_TRY_VOID(readText(body, "lang", r.Lang));
  return r;
}

Result<CompleteRegistrationRequest> BindCompleteRegistrationRequest(
    const boost::json::object& body) {
  CompleteRegistrationRequest r;
  QEL_TRY_VOID(readText(body, "token", r.Token));
  return r;
}

Result<ResetPasswordRequest> BindResetPasswordRequest(const boost::json::object& body) {
  ResetPasswordRequest r;
  QEL_TRY_VOID(readText(body, "token", r.Token));
  QEL_TRY_VOID(readText(body, "password", r.Password));
  return r;
}

boost::json::value ToJson(const AuthResponse& r) {
  boost::json::object o;
  o["access_token"] = r.AccessToken;
  o["token_type"] = r.TokenType;
  o["expires_in"] = r.ExpiresIn;
  o["user"] = ToJson(r.User);
  return o;
}

}  // namespace qel::model
