/*
 * Judges passwords against the shared pattern with PCRE2. validatePassword runs the pattern alone;
 * validateNewPassword first applies the limits that bcrypt sets and then hands over to it. The
 * compiled pattern is kept for the life of the process, while match data is made afresh on each
 * call.
 */
#include "auth/password_policy.hpp"

// pcre2.h needs the code unit width defined before it is included; 8 selects the byte-string
// functions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>

#include "auth/password_hash.hpp"

namespace qel::auth {
namespace {

struct CodeDeleter {
  void operator()(pcre2_code* c) const { pcre2_code_free(c); }
};
struct MatchDataDeleter {
  void operator()(pcre2_match_data* m) const { pcre2_match_data_free(m); }
};

// Compiled once; a compiled pattern is safe to share between threads for matching.
const pcre2_code* compiledPattern() {
  // A function-local static is initialised once even when threads race. A failed compile stores
  // null for good, so every later validation fails too.
  static const std::unique_ptr<pcre2_code, CodeDeleter> code = [] {
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    pcre2_code* c = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(kPasswordPattern.data()),
                                  kPasswordPattern.size(), PCRE2_UTF, &errorCode, &errorOffset,
                                  nullptr);
    return std::unique_ptr<pcre2_code, CodeDeleter>(c);
  }();
  return code.get();
}

}  // namespace

Result<void> validatePassword(std::string_view password) {
  const pcre2_code* code = compiledPattern();
  if (code == nullptr) return Fail(Error("password pattern does not compile"));
  std::unique_ptr<pcre2_match_data, MatchDataDeleter> match(
      pcre2_match_data_create_from_pattern(code, nullptr));
  if (!match) return Fail(Error("out of memory"));
  // A negative result is either "no match" or invalid UTF-8; both refuse the password.
  int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(password.data()), password.size(), 0, 0,
                       match.get(), nullptr);
  if (rc < 0) return Fail(Error("password does not meet the policy"));
  return {};
}

Result<void> validateNewPassword(std::string_view password) {
  // Counts bytes, not characters: 40 two-byte letters are 80 bytes and are refused here.
  if (password.size() > kBcryptMaxPasswordBytes) {
    return Fail(Error("password is longer than bcrypt's 72 bytes"));
  }
  if (password.find('\0') != std::string_view::npos) {
    return Fail(Error("password holds a NUL byte"));
  }
  return validatePassword(password);
}

}  // namespace qel::auth
