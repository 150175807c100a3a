// The password rule of local accounts: ten characters or more with a lower-case letter, an
// upper-case letter and a digit. The same pattern is published to the front-end.
#pragma once

#include <string_view>

#include "core/result.hpp"

namespace qel::auth {

inline constexpr std::string_view kPasswordPattern = R"(^(?=.*[a-z])(?=.*[A-Z])(?=.*\d).{10,}$)";

// Success when the password matches kPasswordPattern, counted in UTF-8 characters. Invalid
// UTF-8 never matches. Callers turn the failure into ErrInvalidPassword.
Result<void> validatePassword(std::string_view password);

// The rule for a password about to be hashed and stored: validatePassword, and also no more
// than the 72 bytes bcrypt reads and no NUL byte (bcrypt would silently ignore what follows).
// Callers turn the failure into ErrInvalidPassword, the same answer as a weak password.
Result<void> validateNewPassword(std::string_view password);

}  // namespace qel::auth
