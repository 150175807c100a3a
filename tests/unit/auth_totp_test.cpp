// The second factor's pieces: RFC 6238's vectors, the drift window, replay, base32, the sealed
// secret and recovery codes.
#include <gtest/gtest.h>

#include <set>

#include "auth/base32.hpp"
#include "auth/recovery_codes.hpp"
#include "auth/totp.hpp"
#include "auth/totp_key.hpp"

namespace qel::auth {
namespace {

// The raw key bytes, not their base32 form. The sealing and base32 tests reuse it as a sample
// secret.
constexpr std::string_view kRfcKey = "12345678901234567890";  // RFC 6238 appendix B, SHA-1

TEST(Totp, MatchesTheRfcTestVectors) {
  struct Case {
    std::int64_t time;
    std::string_view code8;
  };
  const Case cases[] = {{59, "94287082"},         {1111111109, "07081804"},
                        {1111111111, "14050471"}, {1234567890, "89005924"},
                        {2000000000, "69279037"}, {20000000000, "65353130"}};
  for (const auto& c : cases) {
    // Steps are 30 seconds long: 59 falls in step 1, while 1111111109 and 1111111111 fall in
    // 37037036 and 37037037, on either side of a boundary. The last time does not fit in 32 bits.
    auto step = static_cast<std::uint64_t>(TotpStep(c.time));
    EXPECT_EQ(HotpCode(kRfcKey, step, 8), c.code8) << c.time;
    // Six digits are the low six of the same number.
    EXPECT_EQ(HotpCode(kRfcKey, step), c.code8.substr(2)) << c.time;
  }
}

TEST(Totp, AcceptsOneStepOfDriftEitherWayAndNoMore) {
  const std::int64_t now = 1111111111;  // step 37037037, 1 s into it
  const std::int64_t step = TotpStep(now);
  struct Case {
    std::int64_t offset;
    bool accepted;
  };
  const Case cases[] = {{-2, false}, {-1, true}, {0, true}, {1, true}, {2, false}};
  for (const auto& c : cases) {
    std::string code = HotpCode(kRfcKey, static_cast<std::uint64_t>(step + c.offset));
    // A last accepted step of 0 lies below every step tried here, so only the drift window
    // decides.
    auto match = MatchTotp(kRfcKey, code, now, 0);
    EXPECT_EQ(match.has_value(), c.accepted) << c.offset;
    if (match) {
      // The result is the step the code belongs to, not the current one. That is the value to hand
      // back as the last accepted step; recording the current step after a code from the step
      // ahead would let that code pass again.
      EXPECT_EQ(*match, step + c.offset);
    }
  }
}

TEST(Totp, RefusesACodeAtOrBeforeTheLastAcceptedStep) {
  const std::int64_t now = 1234567890;
  const std::int64_t step = TotpStep(now);
  std::string current = HotpCode(kRfcKey, static_cast<std::uint64_t>(step));
  std::string previous = HotpCode(kRfcKey, static_cast<std::uint64_t>(step - 1));
  // The last argument is the latest step already used; one step earlier still leaves the current
  // code acceptable.
  ASSERT_EQ(MatchTotp(kRfcKey, current, now, step - 1), step);
  EXPECT_FALSE(MatchTotp(kRfcKey, current, now, step)) << "the same code twice";
  // The previous step lies inside the drift window, so only the replay rule can refuse this code.
  EXPECT_FALSE(MatchTotp(kRfcKey, previous, now, step)) << "an older code after a newer one";
  std::string next = HotpCode(kRfcKey, static_cast<std::uint64_t>(step + 1));
  // Thirty seconds later the clock is in the next step, whose code passes because it is newer than
  // the last accepted one.
  EXPECT_EQ(MatchTotp(kRfcKey, next, now + 30, step), step + 1);
}

TEST(Totp, RefusesMalformedCodes) {
  const std::int64_t now = 1234567890;
  std::string good = HotpCode(kRfcKey, static_cast<std::uint64_t>(TotpStep(now)));
  // The first three have 0, 5 and 7 characters. The rest have the right length of six and fail on
  // their characters; "-12345" would slip through a check that merely parsed a number.
  for (std::string bad : {std::string(""), good.substr(1), good + "0", " " + good.substr(1),
                          std::string("12345a"), std::string("-12345"), std::string(6, '\0')}) {
    EXPECT_FALSE(MatchTotp(kRfcKey, bad, now, 0)) << bad;
  }
}

TEST(Totp, UriCarriesTheSecretAndEscapesTheLabel) {
  // In the label, + and @ are escaped as %2B and %40, while the colon between issuer and account
  // stays as it is.
  EXPECT_EQ(TotpUri("qel", "a+b@x.pl", "JBSWY3DP"),
            "otpauth://totp/qel:a%2Bb%40x.pl?secret=JBSWY3DP&issuer=qel&algorithm=SHA1&digits=6"
            "&period=30");
}

TEST(Base32, RoundTripsAndMatchesRfc4648) {
  // The encoder writes no '=' padding, so "f" gives "MY" alone. The decoder accepts that form, and
  // also padding and lower case, as the check after the loop shows.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},          {"f", "MY"},         {"fo", "MZXQ"},         {"foo", "MZXW6"},
      {"foob", "MZXW6YQ"}, {"fooba", "MZXW6YTB"}, {"foobar", "MZXW6YTBOI"}};
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(Base32Encode(plain), encoded);
    EXPECT_EQ(Base32Decode(encoded), std::string(plain));
  }
  EXPECT_EQ(Base32Decode("mzxw6ytboi======"), std::string("foobar"));
  EXPECT_FALSE(Base32Decode("MZXW6YTB0I")) << "0 is not in the alphabet";
  EXPECT_FALSE(Base32Decode("MZ XW")) << "no spaces";
  // Two characters carry ten bits, eight for the byte and two left over. "MY" ends in 00 and
  // decodes to "f"; "MZ" holds the same byte but ends in 01, so accepting it would give one secret
  // two spellings.
  EXPECT_FALSE(Base32Decode("MZ")) << "leftover bits must be zero";
  EXPECT_EQ(Base32Decode(Base32Encode(kRfcKey)), std::string(kRfcKey));
}

TEST(TotpKey, ReadsOnlyThirtyTwoBytesOfBase64) {
  EXPECT_TRUE(TotpKey::FromBase64("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8="));
  EXPECT_TRUE(TotpKey::FromBase64("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=\n"));
  // Thirty-two bytes make ten groups of three and a rest of two, which is 44 characters with one
  // '=' at the end. The closing newline above is tolerated, but missing padding is not.
  for (std::string_view bad :
       {"", "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8", "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHg==",
        "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8fHw==", "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwd*h8="}) {
    EXPECT_FALSE(TotpKey::FromBase64(bad)) << bad;
  }
}

TEST(TotpKey, SealsSoOnlyTheSameKeyAndAccountOpen) {
  auto key = TotpKey::FromBase64("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=");
  auto other = TotpKey::FromBase64("HwECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=");
  ASSERT_TRUE(key && other);
  auto sealed = key->Seal(kRfcKey, "user:7");
  ASSERT_TRUE(sealed);
  // Sealing adds 28 bytes to the secret, so these 20 bytes become 48.
  EXPECT_EQ(sealed->size(), 12 + kRfcKey.size() + 16);
  EXPECT_EQ(sealed->find(kRfcKey), std::string::npos);
  EXPECT_EQ(key->Open(*sealed, "user:7"), std::string(kRfcKey));
  EXPECT_FALSE(key->Open(*sealed, "user:8")) << "another account's row";
  EXPECT_FALSE(other->Open(*sealed, "user:7")) << "another key";
  // Flips one bit in each of the three parts that make up the size above: the first byte, the byte
  // at offset 12, and the last.
  for (std::size_t i : {std::size_t{0}, std::size_t{12}, sealed->size() - 1}) {
    std::string tampered = *sealed;
    tampered[i] = static_cast<char>(tampered[i] ^ 1);
    EXPECT_FALSE(key->Open(tampered, "user:7")) << "byte " << i;
  }
  // Twenty bytes are fewer than the 28 that sealing adds, so no secret could fit in them.
  EXPECT_FALSE(key->Open(sealed->substr(0, 20), "user:7"));
  auto again = key->Seal(kRfcKey, "user:7");
  ASSERT_TRUE(again);
  EXPECT_NE(*again, *sealed) << "a fresh nonce each time";
}

TEST(RecoveryCodes, TenDistinctCodesWhoseDigestsForgiveTyping) {
  auto codes = NewRecoveryCodes();
  ASSERT_TRUE(codes);
  ASSERT_EQ(codes->size(), kRecoveryCodeCount);
  // Collects the digests so that the size check after the loop fails if two codes share one.
  std::set<std::string> digests;
  for (const auto& code : *codes) {
    ASSERT_EQ(code.size(), 11u) << code;
    EXPECT_EQ(code[5], '-');
    std::string digest = RecoveryCodeDigest(code);
    // An empty digest is how a malformed code is reported, so it must be ruled out before the
    // comparisons below mean anything.
    ASSERT_FALSE(digest.empty()) << code;
    digests.insert(digest);
    std::string upper;
    for (char c : code) {
      // The cast is needed because toupper is undefined for negative values, which a plain char
      // may hold.
      if (c != '-') upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    EXPECT_EQ(RecoveryCodeDigest(upper), digest);
    // Puts a space in front and another where the hyphen was; neither may change the digest.
    EXPECT_EQ(RecoveryCodeDigest(" " + code.substr(0, 5) + " " + code.substr(6)), digest);
  }
  EXPECT_EQ(digests.size(), kRecoveryCodeCount);
  // Digits easily confused with letters count as the same: 0 as O and 1 as I, whatever the case of
  // the other letters.
  EXPECT_EQ(RecoveryCodeDigest("0abcd-1efgh"), RecoveryCodeDigest("Oabcd-Iefgh"));
  // Without the hyphen these have 0, 8, 11, 10 and 6 characters. Only the fourth has the right
  // length, and it fails on its '!'.
  for (std::string_view bad : {"", "abcd-efgh", "abcde-fghjku", "abcde-fghj!", "123456"}) {
    EXPECT_TRUE(RecoveryCodeDigest(bad).empty()) << bad;
  }
}

}  // namespace
}  // namespace qel::auth
