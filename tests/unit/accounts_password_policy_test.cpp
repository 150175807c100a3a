#include <gtest/gtest.h>

#include <string>

#include "auth/password_policy.hpp"

namespace qel::auth {
namespace {

struct Case {
  const char* name;
  std::string password;
  bool accepted;
};

TEST(AccountsPasswordPolicy, TableOfPasswords) {
  const Case cases[] = {
      {"ten with all three kinds", "Abcdefghi1", true},
      {"nine with all three kinds", "Abcdefgh1", false},
      {"long without digit", "Abcdefghijkl", false},
      {"long without upper case", "abcdefghi12", false},
      {"long without lower case", "ABCDEFGHI12", false},
      {"kinds in any order", "1234567aB!", true},
      // Ten characters but eleven bytes: length counts characters.
      {"non-ASCII letter counts once", "Abcdefgh1\xc5\x82", true},
      // Nine characters in twelve bytes must not pass on byte length.
      {"nine characters in more than ten bytes", "Ab1\xc5\x82\xc5\x82\xc5\x82\xc5\x82\xc5\x82"
                                                 "x",
       false},
      // Non-ASCII letters do not stand in for a-z or A-Z.
      {"only non-ASCII lower case", "\xc5\x82\xc5\x82\xc5\x82\xc5\x82\xc5\x82" "ABCD1", false},
      {"non-ASCII digit is no digit", "Abcdefghij\xd9\xa3", false},
      {"invalid UTF-8 never matches", "Abcdefghi1\xff", false},
      {"line break is no character", "Abcdefgh1\nx", false},
      {"empty", "", false},
      {"NUL byte counts as a character", std::string("Abcdefgh1\0", 10), true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<bool>(validatePassword(c.password)), c.accepted) << c.name;
  }
}

// What is hashed and stored must be what bcrypt reads in full: at most 72 bytes, no NUL.
TEST(AccountsPasswordPolicy, NewPasswordsAlsoFitBcrypt) {
  std::string polish;
  for (int i = 0; i < 34; ++i) polish += "\xc5\x82";
  const Case cases[] = {
      {"the rule's shortest", "Abcdefghi1", true},
      {"72 bytes", "Aa1" + std::string(69, 'x'), true},
      {"73 bytes", "Aa1" + std::string(70, 'x'), false},
      {"72 bytes in 37 characters", "Aa1x" + polish, true},
      {"73 bytes in 38 characters", "Aa1xy" + polish, false},
      {"NUL byte", std::string("Abcdefgh1\0", 10), false},
      {"weak and short", "Abc1", false},
      {"long but weak", std::string(72, 'a'), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<bool>(validateNewPassword(c.password)), c.accepted) << c.name;
  }
}

TEST(AccountsPasswordPolicy, LongPasswordIsCheckedQuickly) {
  // Look-ahead over a long input must stay linear, not hang the request.
  std::string longOne(1 << 20, 'a');
  EXPECT_FALSE(validatePassword(longOne));
  longOne += "A1";
  EXPECT_TRUE(validatePassword(longOne));
}

}  // namespace
}  // namespace qel::auth
