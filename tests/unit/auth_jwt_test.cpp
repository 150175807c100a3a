// Access tokens: what we issue, and what validation accepts and refuses, with tokens made here.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <boost/json.hpp>
#include <chrono>
#include <thread>
#include <vector>

#include "auth/jwt.hpp"
#include "core/client_errors.hpp"

namespace qel::auth {
namespace {

namespace json = boost::json;
using std::chrono::milliseconds;
using std::chrono::seconds;

// SignToken and craft both sign under this key and ParseToken verifies under it. A test that wants
// a bad signature passes a different key. Tokens thus come from two independent sources, the
// signer under test and craft's direct OpenSSL call, and both are judged by ParseToken.
constexpr std::string_view kSecret = "test-secret-of-some-length";
// ParseToken is handed its time through at(kNow), so no outcome depends on the wall clock. Payload
// literals such as 1800000060 and 1800000900 are written relative to this value by hand and must
// change with it.
constexpr std::int64_t kNow = 1'800'000'000;  // 2027-01-15

// The separate milliseconds let a test stand just short of a second boundary: at(kNow - 1, 999) is
// one millisecond before kNow.
Time at(std::int64_t unixSeconds, int millis = 0) {
  return Time(seconds(unixSeconds)) + milliseconds(millis);
}

// Returns the raw digest, not hex. Key and data are passed with their sizes, so NUL bytes inside
// either one are signed like any other byte.
std::string hmacSign(const EVP_MD* md, std::string_view key, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  HMAC(md, key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(data.data()), data.size(), out, &len);
  // The length must be given, because a digest may contain NUL bytes and would otherwise be cut at
  // the first one.
  return std::string(reinterpret_cast<const char*>(out), len);
}

// A token with any header and payload text, signed by HMAC with `md` under `key`.
std::string craft(std::string_view header, std::string_view payload,
                  const EVP_MD* md = EVP_sha256(), std::string_view key = kSecret) {
  // The signature covers the encoded text with its dot, not the decoded JSON. Nothing here
  // compares the header's alg with `md`, which lets a test announce one algorithm and sign with
  // another.
  std::string input = Base64UrlEncode(header) + "." + Base64UrlEncode(payload);
  return input + "." + Base64UrlEncode(hmacSign(md, key, input));
}

constexpr std::string_view kHS256 = R"({"alg":"HS256","typ":"JWT"})";
// Expires 60 seconds after kNow, so a refusal of a token carrying it at kNow cannot be blamed on
// time.
constexpr std::string_view kPayload = R"({"user_id":7,"email":"a@b.c","exp":1800000060})";

// Index 0 is the header and 1 the payload; the signature is not JSON and cannot be read this way.
// The token must have at least `index` dots, since a failed find gives npos, and npos + 1 wraps to
// 0.
json::object decodeSegment(std::string_view token, int index) {
  std::size_t start = 0;
  for (int i = 0; i < index; ++i) start = token.find('.', start) + 1;
  std::size_t end = token.find('.', start);
  // For a last segment `end` is npos; the length is then larger than what remains, and substr
  // stops at the end of the token.
  auto text = Base64UrlDecode(token.substr(start, end - start));
  EXPECT_TRUE(text.has_value());
  return json::parse(*text).as_object();
}

JWTClaims sampleClaims() {
  JWTClaims c;
  c.UserID = 42;
  c.Email = "anna@example.com";
  c.Username = "anna@example.com";
  c.CustomerRole = "admin";
  c.FirstName = "Anna";
  // Left empty on purpose: the payload comparison expects "last_name":"" and so fails if an empty
  // claim is dropped.
  c.LastName = "";
  c.Registered.ExpiresAt = kNow + 900;
  c.Registered.IssuedAt = kNow;
  return c;
}

TEST(AuthJwt, IssuedTokenHasExactlyTheClaimsAndRoundTrips) {
  auto token = SignToken(sampleClaims(), kSecret);
  ASSERT_TRUE(token) << token.error().text();

  json::object header = decodeSegment(*token, 0);
  EXPECT_EQ(header, json::parse(kHS256).as_object());
  json::object payload = decodeSegment(*token, 1);
  // Object equality ignores member order but not extra or missing members. Registered claims that
  // sampleClaims leaves unset, such as iss or nbf, must therefore be absent rather than written as
  // null.
  EXPECT_EQ(payload, json::parse(R"({"user_id":42,"email":"anna@example.com",
      "username":"anna@example.com","customer_role":"admin","first_name":"Anna",
      "last_name":"","exp":1800000900,"iat":1800000000})")
                         .as_object());
  EXPECT_EQ(token->find('='), std::string::npos);

  auto claims = ParseToken(*token, kSecret, at(kNow));
  ASSERT_TRUE(claims) << claims.error().text();
  EXPECT_EQ(claims->UserID, 42u);
  EXPECT_EQ(claims->Username, claims->Email);
  EXPECT_EQ(claims->CustomerRole, "admin");
  EXPECT_EQ(claims->GetExpirationTime(), kNow + 900);
  EXPECT_EQ(claims->GetIssuedAt(), kNow);
}

TEST(AuthJwt, WholeHmacFamilyIsAccepted) {
  for (auto alg : {HmacAlg::kHS256, HmacAlg::kHS384, HmacAlg::kHS512}) {
    // ParseToken gets no algorithm argument, so it has to take the hash from the token's own
    // header.
    auto token = SignToken(sampleClaims(), kSecret, alg);
    ASSERT_TRUE(token);
    EXPECT_TRUE(ParseToken(*token, kSecret, at(kNow)));
  }
  // Made by hand as well, so the test does not only check our own signer against itself.
  EXPECT_TRUE(ParseToken(craft(R"({"alg":"HS384"})", kPayload, EVP_sha384()), kSecret, at(kNow)));
  // Neither this header nor the one above has a typ, so acceptance also shows that typ is
  // optional.
  EXPECT_TRUE(ParseToken(craft(R"({"alg":"HS512"})", kPayload, EVP_sha512()), kSecret, at(kNow)));
}

// Signing keeps keyed contexts per thread: keys and algorithms interleaved, more keys than
// it keeps, keys that are prefixes of each other, and several threads at once must each get
// the signature the one-shot HMAC gives, and a token is accepted only under its own key.
TEST(AuthJwt, SignaturesStayRightAcrossKeysAlgorithmsAndThreads) {
  // The 200-byte key is longer than the block of any of the three hashes, so HMAC hashes it down
  // first. The last key would shrink to "a" if it were treated as a C string.
  const std::vector<std::string> keys = {"k", "k1", "k12", "another-secret", "x", "secret-six",
                                         std::string(200, 'z'), std::string("a\0b", 3)};
  const std::vector<std::pair<HmacAlg, const EVP_MD*>> algs = {
      {HmacAlg::kHS256, EVP_sha256()}, {HmacAlg::kHS384, EVP_sha384()},
      {HmacAlg::kHS512, EVP_sha512()}};
  // Shared by all threads without a lock, which works because it only reads `keys` and `algs`;
  // claims and tokens are local to each pass.
  auto checkAll = [&](int round) {
    for (size_t k = 0; k < keys.size(); ++k) {
      for (const auto& [alg, md] : algs) {
        JWTClaims claims = sampleClaims();
        // There are fewer than ten keys, so no two pairs of round and key share an id: round 0
        // with k = 3 gives 103, round 11 gives 213. A result mixed up between keys or threads
        // shows as a wrong UserID.
        claims.UserID = 100 + round * 10 + k;
        auto token = SignToken(claims, keys[k], alg);
        ASSERT_TRUE(token);
        std::string input = token->substr(0, token->rfind('.'));
        EXPECT_EQ(token->substr(token->rfind('.') + 1), Base64UrlEncode(hmacSign(md, keys[k], input)))
            << keys[k];
        auto parsed = ParseToken(*token, keys[k], at(kNow));
        ASSERT_TRUE(parsed) << keys[k];
        EXPECT_EQ(parsed->UserID, claims.UserID);
        // The next key in the list, wrapping from the last to the first: a token signed under "k"
        // is tried under "k1".
        EXPECT_FALSE(ParseToken(*token, keys[(k + 1) % keys.size()], at(kNow))) << keys[k];
      }
    }
  };
  // Repeated so that each key comes back after all the others have been used in between.
  for (int round = 0; round < 3; ++round) checkAll(round);
  std::vector<std::thread> threads;
  // `t` is captured by value because the loop changes it while threads start. The rest is captured
  // by reference and must outlive the threads, hence the join below.
  for (int t = 0; t < 4; ++t) threads.emplace_back([&, t] { checkAll(10 + t); });
  for (auto& th : threads) th.join();
}

TEST(AuthJwt, OtherAlgorithmsAreRefusedAsInvalid) {
  // Each carries a valid HMAC-SHA256 signature, so only the algorithm can be the reason.
  for (std::string_view header : {R"({"alg":"RS256","typ":"JWT"})", R"({"alg":"none"})",
                                  R"({"alg":"hs256"})", R"({"typ":"JWT"})", R"({"alg":256})"}) {
    auto r = ParseToken(craft(header, kPayload), kSecret, at(kNow));
    ASSERT_FALSE(r) << header;
    EXPECT_TRUE(r.error().is(ErrInvalidToken)) << header;
    EXPECT_FALSE(r.error().is(ErrTokenExpired));
  }
  auto none = ParseToken(Base64UrlEncode(R"({"alg":"none"})") + "." + Base64UrlEncode(kPayload) +
                             ".",
                         kSecret, at(kNow));
  ASSERT_FALSE(none);
  // The signature segment is empty here, so the text shows that the token was refused for its
  // algorithm and not for the missing signature.
  EXPECT_NE(none.error().text().find("unexpected signing method: none"), std::string::npos);
}

TEST(AuthJwt, SignatureIsCheckedBeforeExpiry) {
  std::string past = R"({"user_id":7,"exp":1700000000})";
  // Expired and signed under the wrong key at once. Were expiry looked at first, the caller would
  // be told "expired" on the word of a payload nobody vouched for.
  auto wrongKey = ParseToken(craft(kHS256, past, EVP_sha256(), "other"), kSecret, at(kNow));
  ASSERT_FALSE(wrongKey);
  EXPECT_TRUE(wrongKey.error().is(ErrInvalidToken));
  EXPECT_FALSE(wrongKey.error().is(ErrTokenExpired));

  auto goodKey = ParseToken(craft(kHS256, past), kSecret, at(kNow));
  ASSERT_FALSE(goodKey);
  EXPECT_TRUE(goodKey.error().is(ErrTokenExpired));

  // A payload changed after signing.
  std::string token = craft(kHS256, kPayload);
  std::size_t dot = token.find('.');
  // Keeps the original header and signature and changes only user_id from 7 to 1. The rfind leaves
  // the second dot attached to the signature.
  std::string forged = token.substr(0, dot + 1) +
                       Base64UrlEncode(R"({"user_id":1,"email":"a@b.c","exp":1800000060})") +
                       token.substr(token.rfind('.'));
  auto r = ParseToken(forged, kSecret, at(kNow));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(ErrInvalidToken));
}

TEST(AuthJwt, TimeClaimsHaveNoLeeway) {
  struct Case {
    std::string payload;
    Time now;
    const ErrorValue* want;  // nullptr: accepted
  };
  const Case cases[] = {
      {R"({"exp":1800000000})", at(kNow), &ErrTokenExpired},           // exp is this second
      {R"({"exp":1800000000})", at(kNow - 1, 999), nullptr},           // a millisecond before
      {R"({"exp":1800000001})", at(kNow, 999), nullptr},
      {R"({"exp":1800000000.7})", at(kNow, 500), &ErrTokenExpired},    // fractions are cut
      {R"({"exp":1799999999})", at(kNow), &ErrTokenExpired},
      {R"({"nbf":1800000001})", at(kNow, 999), &ErrInvalidToken},      // not valid yet
      {R"({"nbf":1800000000})", at(kNow), nullptr},
      {R"({"exp":1700000000,"nbf":1900000000})", at(kNow), &ErrTokenExpired},
      {R"({"user_id":3})", at(kNow), nullptr},                          // no exp at all
      {R"({"iat":1900000000,"exp":1900000001})", at(kNow), nullptr},    // iat is not checked
  };
  // Both sides are cut to whole seconds and a token is refused once now >= exp. With exp
  // 1800000000.7 and now at .5, both become 1800000000 and the token is expired, though the uncut
  // values would let it pass. When exp is past and nbf still ahead, the result must count as
  // expired.
  for (const Case& c : cases) {
    auto r = ParseToken(craft(kHS256, c.payload), kSecret, c.now);
    if (!c.want) {
      // The streamed text is evaluated only when the expectation fails, so error() is not called
      // on an accepted token.
      EXPECT_TRUE(r) << c.payload << ": " << r.error().text();
    } else {
      ASSERT_FALSE(r) << c.payload;
      EXPECT_TRUE(r.error().is(*c.want)) << c.payload << ": " << r.error().text();
      if (c.want == &ErrInvalidToken) {
        EXPECT_FALSE(r.error().is(ErrTokenExpired));
      }
    }
  }
}

TEST(AuthJwt, ClaimsMustHaveTheirTypes) {
  // None of these payloads is out of date, so the type alone is at fault. A user_id must be
  // written as a non-negative integer: 1e3 is refused although it equals 1000. One wrong element
  // spoils a whole aud array.
  for (std::string_view payload : {
           R"({"user_id":"7"})", R"({"user_id":-1})", R"({"user_id":1.5})", R"({"user_id":1e3})",
           R"({"user_id":true})", R"({"email":5})", R"({"customer_role":["admin"]})",
           R"({"exp":"1900000000"})", R"({"exp":1e300})", R"({"nbf":{}})", R"({"aud":5})",
           R"({"aud":["a",1]})", R"({"iss":false})"}) {
    auto r = ParseToken(craft(kHS256, payload), kSecret, at(kNow));
    ASSERT_FALSE(r) << payload;
    EXPECT_TRUE(r.error().is(ErrInvalidToken)) << payload;
  }
  // Registered claims we never set still decode; null reads as absent.
  auto r = ParseToken(craft(kHS256, R"({"user_id":18446744073709551615,"aud":["x","y"],
      "iss":"i","sub":"s","jti":"j","exp":null,"email":null})"),
                      kSecret, at(kNow));
  ASSERT_TRUE(r) << r.error().text();
  // This is 2^64 - 1, the largest UserID. A detour through a double would round it to 2^64 and
  // lose it.
  EXPECT_EQ(r->UserID, 18446744073709551615u);
  EXPECT_EQ(r->GetAudience(), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(r->GetIssuer(), "i");
  EXPECT_EQ(r->GetSubject(), "s");
  EXPECT_FALSE(r->GetExpirationTime());
}

TEST(AuthJwt, MalformedTokensAreInvalid) {
  // The cases below are built from the pieces of this token, which is parsed unchanged at the end.
  // That last check shows the pieces were good and the damage caused the refusals.
  std::string good = craft(kHS256, kPayload);
  std::string sig = good.substr(good.rfind('.') + 1);
  std::string b64Header = Base64UrlEncode(kHS256);
  std::string b64Payload = Base64UrlEncode(kPayload);
  const std::string cases[] = {
      "",
      "abc",
      "a.b",
      good + ".x",
      "." + b64Payload + "." + sig,
      b64Header + "=." + b64Payload + "." + sig,                   // padding
      b64Header + "." + b64Payload + "." + sig + "=",              // padded signature
      b64Header + "." + b64Payload + "+." + sig,                   // not the url alphabet
      Base64UrlEncode("[1]") + "." + b64Payload + "." + sig,       // header not an object
      b64Header + "." + Base64UrlEncode("not json") + "." + sig,   // payload not JSON
      b64Header + "." + Base64UrlEncode("[]") + "." + sig,         // payload not an object
      b64Header + "." + b64Payload + ".",                          // no signature
      std::string(20000, 'a') + "." + b64Payload + "." + sig,      // absurdly large
  };
  for (const auto& token : cases) {
    auto r = ParseToken(token, kSecret, at(kNow));
    ASSERT_FALSE(r) << token.substr(0, 80);
    EXPECT_TRUE(r.error().is(ErrInvalidToken)) << token.substr(0, 80);
  }
  EXPECT_TRUE(ParseToken(good, kSecret, at(kNow)));
}

TEST(AuthJwt, EmptySecretNeitherSignsNorVerifies) {
  EXPECT_FALSE(SignToken(sampleClaims(), ""));
  // A token signed with the empty key, which an empty secret would otherwise accept.
  auto r = ParseToken(craft(kHS256, kPayload, EVP_sha256(), ""), "", at(kNow));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(ErrInvalidToken));
}

TEST(AuthJwt, Base64UrlRoundTripsEveryLength) {
  std::string bytes;
  // `bytes` grows by one after each check, so i is also the length tested, 0 to 69, covering each
  // remainder modulo 3. The appended values wrap at 256: 250, then 287 becomes 31.
  for (int i = 0; i < 70; ++i) {
    std::string enc = Base64UrlEncode(bytes);
    EXPECT_EQ(enc.find_first_of("=+/"), std::string::npos);
    EXPECT_EQ(Base64UrlDecode(enc), bytes);
    bytes += static_cast<char>(i * 37 + 250);
  }
  // The 16 bits split into 62, 63 and a last 60 padded with two zero bits, which are '-', '_' and
  // '8'. Both characters that differ from plain base64 appear.
  EXPECT_EQ(Base64UrlEncode("\xfb\xff"), "-_8");
  EXPECT_FALSE(Base64UrlDecode("abcde"));  // a length no encoding has
  EXPECT_FALSE(Base64UrlDecode("ab/c"));
  // Every byte outside A-Z a-z 0-9 - _ is refused wherever it stands, NUL and high bytes too.
  const std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  // The position moves with b, so each byte value is tried at one place and neighbouring values at
  // others. Four characters carry exactly three bytes, so no leftover bits can cause a refusal.
  for (int b = 0; b < 256; ++b) {
    std::string text = "QUJD";
    text[b % 4] = static_cast<char>(b);
    bool inAlphabet = alphabet.find(static_cast<char>(b)) != std::string_view::npos;
    EXPECT_EQ(Base64UrlDecode(text).has_value(), inAlphabet) << b;
  }
}

}  // namespace
}  // namespace qel::auth
