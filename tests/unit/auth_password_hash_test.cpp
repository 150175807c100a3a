// bcrypt through libxcrypt, and the small crypto helpers the account flows share.
#include <gtest/gtest.h>

#include "auth/crypto.hpp"
#include "auth/password_hash.hpp"

namespace qel::auth {
namespace {

TEST(AuthPasswordHash, HashesAtCostTenAndVerifies) {
  auto hash = HashPassword("DemoPassword1");
  ASSERT_TRUE(hash) << hash.error().text();
  EXPECT_EQ(hash->substr(0, 7), "$2b$10$");
  EXPECT_EQ(hash->size(), 60u);
  EXPECT_TRUE(CheckPassword(*hash, "DemoPassword1"));
  EXPECT_FALSE(CheckPassword(*hash, "DemoPassword2"));
  EXPECT_FALSE(CheckPassword(*hash, ""));
  auto again = HashPassword("DemoPassword1");
  ASSERT_TRUE(again);
  EXPECT_NE(*again, *hash);  // a fresh salt each time
}

TEST(AuthPasswordHash, AcceptsTheOtherBcryptPrefixes) {
  // The same hash under $2a$ and $2y$ (made by other bcrypt implementations).
  auto hash = HashPassword("Secret1234", 4);
  ASSERT_TRUE(hash);
  std::string a = "$2a$" + hash->substr(4);
  std::string y = "$2y$" + hash->substr(4);
  EXPECT_TRUE(CheckPassword(a, "Secret1234"));
  EXPECT_TRUE(CheckPassword(y, "Secret1234"));
  // Known vector from the OpenBSD test suite.
  EXPECT_TRUE(CheckPassword("$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW", "U*U"));
}

TEST(AuthPasswordHash, EmptyOrMalformedStoredHashNeverMatches) {
  auto hash = HashPassword("Secret1234", 4);
  ASSERT_TRUE(hash);
  const std::string cases[] = {
      "",                                       // Google-only account
      "Secret1234",                             // a password stored in the clear
      hash->substr(0, 40),                      // cut short
      "$1$abcdefgh$0123456789012345678901",     // another algorithm (MD5-crypt)
      "$2b$99$" + hash->substr(7),              // absurd cost
      "$2b$10$" + std::string(53, '*'),         // not the bcrypt alphabet
      *hash + "x",
      std::string(*hash).replace(10, 1, std::string(1, '\0')),
  };
  for (const auto& stored : cases) EXPECT_FALSE(CheckPassword(stored, "Secret1234")) << stored;
  EXPECT_FALSE(CheckPassword(*hash, std::string("Secret1234\0x", 12)));
}

TEST(AuthPasswordHash, RefusesWhatBcryptWouldSilentlyCut) {
  EXPECT_FALSE(HashPassword(std::string(73, 'a'), 4));
  EXPECT_TRUE(HashPassword(std::string(72, 'a'), 4));
  EXPECT_FALSE(HashPassword(std::string("abc\0def", 7), 4));
}

TEST(AuthCrypto, DigestRandomAndComparison) {
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

  auto a = RandomHex(32);
  auto b = RandomHex(32);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 64u);
  EXPECT_EQ(a->find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(*a, *b);
  EXPECT_EQ(RandomHex(16)->size(), 32u);

  EXPECT_TRUE(ConstantTimeEquals("", ""));
  EXPECT_TRUE(ConstantTimeEquals("abc", "abc"));
  EXPECT_FALSE(ConstantTimeEquals("abc", "abd"));
  EXPECT_FALSE(ConstantTimeEquals("abc", "abcd"));
  EXPECT_FALSE(ConstantTimeEquals("", "a"));
}

}  // namespace
}  // namespace qel::auth
