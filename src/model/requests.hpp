// Request records bound from a JSON body or a form, and the token response.
#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <string>

#include "core/result.hpp"
#include "model/user_session.hpp"

namespace qel::model {

struct LoginRequest {
  std::string Email;
  std::string Password;
};

struct RegisterRequest {
  std::string ErrorMsg;  // "error_msg": accepted and ignored
  std::string Email;
  std::string Password;
  std::string ConfirmPassword;
  std::string FirstName;
  std::string LastName;
  std::string Lang;
};

struct CompleteRegistrationRequest {
  std::string Token;
};

struct ResetPasswordRequest {
  std::string Token;
  std::string Password;
};

// Binding from the bound body object: absent members stay empty; a member of the wrong JSON
// type (not a string) is an error.
Result<LoginRequest> BindLoginRequest(const boost::json::object& body);
Result<RegisterRequest> BindRegisterRequest(const boost::json::object& body);
Result<CompleteRegistrationRequest> BindCompleteRegistrationRequest(const boost::json::object& body);
Result<ResetPasswordRequest> BindResetPasswordRequest(const boost::json::object& body);

struct AuthResponse {
  std::string AccessToken;
  std::string TokenType;
  std::int64_t ExpiresIn = 0;
  UserSession User;
};

// {"access_token", "token_type", "expires_in", "user"}.
boost::json::value ToJson(const AuthResponse& r);

}  // namespace qel::model
