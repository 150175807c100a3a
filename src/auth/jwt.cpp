#include "auth/jwt.hpp"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/params.h>

#include <array>
#include <boost/json.hpp>
#include <cmath>
#include <memory>
#include <vector>

#include "auth/crypto.hpp"
#include "core/client_errors.hpp"

namespace qel::auth {
namespace json = boost::json;
namespace {

// A character's position is its six-bit value, for encoding and decoding alike. Padding '=' is not
// in it, so padded text is refused.
constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
// Far beyond any token we issue; keeps hostile input from costing more than a header.
constexpr std::size_t kMaxTokenSize = 16 * 1024;

// digestOf, nameOf and algFromName must agree: a token whose name maps back to another digest
// would fail to verify.
const EVP_MD* digestOf(HmacAlg alg) {
  switch (alg) {
    case HmacAlg::kHS384: return EVP_sha384();
    case HmacAlg::kHS512: return EVP_sha512();
    case HmacAlg::kHS256: break;
  }
  return EVP_sha256();
}

std::string_view nameOf(HmacAlg alg) {
  switch (alg) {
    case HmacAlg::kHS384: return "HS384";
    case HmacAlg::kHS512: return "HS512";
    case HmacAlg::kHS256: break;
  }
  return "HS256";
}

std::optional<HmacAlg> algFromName(std::string_view name) {
  if (name == "HS256") return HmacAlg::kHS256;
  if (name == "HS384") return HmacAlg::kHS384;
  if (name == "HS512") return HmacAlg::kHS512;
  return std::nullopt;
}

// An HMAC context keyed once and re-initialised for each message: the one-shot HMAC() looks
// the algorithm up and builds and keys a context on every call, which costs more than the
// digest of a token itself (every signed-in request checks one).
class KeyedHmac {
 public:
  KeyedHmac(HmacAlg alg, std::string_view key) : alg_(alg), key_(key) {
    static EVP_MAC* const mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    if (mac == nullptr) return;
    ctx_ = EVP_MAC_CTX_new(mac);
    if (ctx_ == nullptr) return;
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(
            OSSL_MAC_PARAM_DIGEST, const_cast<char*>(EVP_MD_get0_name(digestOf(alg))), 0),
        OSSL_PARAM_construct_end()};
    if (EVP_MAC_init(ctx_, reinterpret_cast<const unsigned char*>(key_.data()), key_.size(),
                     params) != 1) {
      EVP_MAC_CTX_free(ctx_);
      ctx_ = nullptr;
    }
  }
  ~KeyedHmac() {
    EVP_MAC_CTX_free(ctx_);
    OPENSSL_cleanse(key_.data(), key_.size());
  }
  KeyedHmac(const KeyedHmac&) = delete;
  KeyedHmac& operator=(const KeyedHmac&) = delete;

  // Both keys are the server's own secrets, never a client's input: no constant time needed.
  bool is(HmacAlg alg, std::string_view key) const { return alg_ == alg && key_ == key; }
  // False when the library failed; the caller then computes it the one-shot way.
  bool sign(std::string_view data, unsigned char* out, size_t& len) {
    return ctx_ != nullptr && EVP_MAC_init(ctx_, nullptr, 0, nullptr) == 1 &&
           EVP_MAC_update(ctx_, reinterpret_cast<const unsigned char*>(data.data()),
                          data.size()) == 1 &&
           EVP_MAC_final(ctx_, out, &len, EVP_MAX_MD_SIZE) == 1;
  }

 private:
  HmacAlg alg_;
  std::string key_;
  EVP_MAC_CTX* ctx_ = nullptr;
};

// A few keys per thread (the token secret, now and then a test's): contexts are not shared
// between threads, and a thread that meets many keys starts over rather than growing.
KeyedHmac& keyedHmac(HmacAlg alg, std::string_view key) {
  constexpr size_t kMaxKeys = 4;
  thread_local std::vector<std::unique_ptr<KeyedHmac>> contexts;
  for (auto& c : contexts) {
    if (c->is(alg, key)) return *c;
  }
  if (contexts.size() >= kMaxKeys) contexts.clear();
  contexts.push_back(std::make_unique<KeyedHmac>(alg, key));
  return *contexts.back();
}

std::string hmac(HmacAlg alg, std::string_view key, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  size_t len = 0;
  if (keyedHmac(alg, key).sign(data, out, len)) {
    return std::string(reinterpret_cast<const char*>(out), len);
  }
  unsigned int oneShotLen = 0;
  HMAC(digestOf(alg), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(data.data()), data.size(), out, &oneShotLen);
  return std::string(reinterpret_cast<const char*>(out), oneShotLen);
}

Error invalid(std::string_view why) { return wrap(why, Error(ErrInvalidToken)); }

// ---- claim decoding: each member must have its JSON type; null reads as absent ----

bool readString(const json::object& o, std::string_view key, std::string& out) {
  const json::value* v = o.if_contains(key);
  if (!v || v->is_null()) return true;
  if (!v->is_string()) return false;
  out = std::string(v->get_string());
  return true;
}

bool readUnsigned(const json::object& o, std::string_view key, std::uint64_t& out) {
  const json::value* v = o.if_contains(key);
  if (!v || v->is_null()) return true;
  // The parser yields int64 for whole numbers that fit it and uint64 only above that, so both
  // kinds are taken: 42 arrives as int64. A negative number or 42.0, a double, is refused.
  if (v->is_uint64()) {
    out = v->get_uint64();
    return true;
  }
  if (v->is_int64() && v->get_int64() >= 0) {
    out = static_cast<std::uint64_t>(v->get_int64());
    return true;
  }
  return false;
}

// NumericDate: an integer or fractional number of seconds, cut to the whole second.
bool readDate(const json::object& o, std::string_view key, std::optional<std::int64_t>& out) {
  const json::value* v = o.if_contains(key);
  if (!v || v->is_null()) return true;
  if (v->is_int64()) {
    out = v->get_int64();
  } else if (v->is_uint64()) {
    if (v->get_uint64() > static_cast<std::uint64_t>(INT64_MAX)) return false;
    out = static_cast<std::int64_t>(v->get_uint64());
  } else if (v->is_double()) {
    double d = std::trunc(v->get_double());
    // Casting a double beyond the int64 range is undefined, so the bounds stop short of about
    // 9.22e18; 1700000000.9 becomes 1700000000.
    if (!std::isfinite(d) || d >= 9.2e18 || d <= -9.2e18) return false;
    out = static_cast<std::int64_t>(d);
  } else {
    return false;
  }
  return true;
}

bool readAudience(const json::object& o, std::vector<std::string>& out) {
  const json::value* v = o.if_contains("aud");
  if (!v || v->is_null()) return true;
  if (v->is_string()) {
    out.emplace_back(v->get_string());
    return true;
  }
  if (!v->is_array()) return false;
  for (const json::value& item : v->get_array()) {
    if (!item.is_string()) return false;
    out.emplace_back(item.get_string());
  }
  return true;
}

bool decodeClaims(const json::object& o, JWTClaims& c) {
  RegisteredClaims& r = c.Registered;
  return readUnsigned(o, "user_id", c.UserID) && readString(o, "email", c.Email) &&
         readString(o, "username", c.Username) && readString(o, "customer_role", c.CustomerRole) &&
         readString(o, "first_name", c.FirstName) && readString(o, "last_name", c.LastName) &&
         readUnsigned(o, "sid", c.SessionID) && readString(o, "iss", r.Issuer) && readString(o, "sub", r.Subject) &&
         readAudience(o, r.Audience) && readDate(o, "exp", r.ExpiresAt) &&
         readDate(o, "nbf", r.NotBefore) && readDate(o, "iat", r.IssuedAt) &&
         readString(o, "jti", r.ID);
}

json::object encodeClaims(const JWTClaims& c) {
  const RegisteredClaims& r = c.Registered;
  json::object o;
  o["user_id"] = c.UserID;
  o["email"] = c.Email;
  o["username"] = c.Username;
  o["customer_role"] = c.CustomerRole;
  o["first_name"] = c.FirstName;
  o["last_name"] = c.LastName;
  if (c.SessionID != 0) o["sid"] = c.SessionID;
  if (!r.Issuer.empty()) o["iss"] = r.Issuer;
  if (!r.Subject.empty()) o["sub"] = r.Subject;
  if (r.Audience.size() == 1) {
    o["aud"] = r.Audience.front();
  } else if (!r.Audience.empty()) {
    json::array a;
    for (const auto& s : r.Audience) a.emplace_back(s);
    o["aud"] = std::move(a);
  }
  if (r.ExpiresAt) o["exp"] = *r.ExpiresAt;
  if (r.NotBefore) o["nbf"] = *r.NotBefore;
  if (r.IssuedAt) o["iat"] = *r.IssuedAt;
  if (!r.ID.empty()) o["jti"] = r.ID;
  return o;
}

// The object lives in `storage` (the caller's arena for the token's two segments).
std::optional<json::object> decodeObject(std::string_view segment, json::storage_ptr storage) {
  auto bytes = Base64UrlDecode(segment);
  if (!bytes) return std::nullopt;
  boost::system::error_code ec;
  json::value v = json::parse(*bytes, ec, std::move(storage));
  if (ec || !v.is_object()) return std::nullopt;
  return std::move(v.get_object());
}

}  // namespace

std::string Base64UrlEncode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  // Three bytes make four characters: "Man" is 0x4D616E and gives "TWFu". Writing i + 2 < size
  // avoids the wrap-around that size - 2 would have on short input.
  for (; i + 2 < bytes.size(); i += 3) {
    std::uint32_t n = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  std::size_t rest = bytes.size() - i;
  // A leftover byte needs two characters and two bytes need three, without padding: "M" gives "TQ"
  // and "Ma" gives "TWE".
  if (rest == 1) {
    std::uint32_t n = at(i) << 16;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
  } else if (rest == 2) {
    std::uint32_t n = (at(i) << 16) | (at(i + 1) << 8);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
  }
  return out;
}

// The value of each byte in the alphabet, kNotInAlphabet for every other byte: every request
// with a token decodes it, and a table costs one load per character where a search costs dozens.
constexpr std::uint8_t kNotInAlphabet = 0xFF;
constexpr std::array<std::uint8_t, 256> kAlphabetValues = [] {
  std::array<std::uint8_t, 256> values{};
  values.fill(kNotInAlphabet);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
  }
  return values;
}();

std::optional<std::string> Base64UrlDecode(std::string_view text) {
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out(text.size() / 4 * 3 + (text.size() % 4 == 0 ? 0 : text.size() % 4 - 1), '\0');
  char* to = out.data();
  std::uint32_t acc = 0;
  int bits = 0;
  for (char ch : text) {
    std::uint8_t value = kAlphabetValues[static_cast<unsigned char>(ch)];
    if (value == kNotInAlphabet) return std::nullopt;
    acc = (acc << 6) | value;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      *to++ = static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  return out;
}

Result<std::string> SignToken(const JWTClaims& claims, std::string_view secret, HmacAlg alg) {
  if (secret.empty()) return Fail(Error("refusing to sign with an empty secret"));
  json::object header;
  header["alg"] = nameOf(alg);
  header["typ"] = "JWT";
  std::string signingInput = Base64UrlEncode(json::serialize(header)) + "." +
                             Base64UrlEncode(json::serialize(encodeClaims(claims)));
  std::string signature = hmac(alg, secret, signingInput);
  return signingInput + "." + Base64UrlEncode(signature);
}

Result<JWTClaims> ParseToken(std::string_view token, std::string_view secret, Time now) {
  // 1. Three segments, each valid base64url; header and payload JSON objects of the claims.
  if (token.size() > kMaxTokenSize) return Fail(invalid("token is too large"));
  std::size_t dot1 = token.find('.');
  std::size_t dot2 = dot1 == std::string_view::npos ? dot1 : token.find('.', dot1 + 1);
  if (dot2 == std::string_view::npos || token.find('.', dot2 + 1) != std::string_view::npos) {
    return Fail(invalid("token contains an invalid number of segments"));
  }
  // Header and payload are parsed into one arena, a stack buffer for the tokens we issue: the
  // claims are copied out of them before it goes.
  unsigned char arena[4096];
  json::monotonic_resource resource(arena, sizeof arena);
  json::storage_ptr storage(&resource);
  auto header = decodeObject(token.substr(0, dot1), storage);
  if (!header) return Fail(invalid("token header is malformed"));
  auto payload = decodeObject(token.substr(dot1 + 1, dot2 - dot1 - 1), storage);
  if (!payload) return Fail(invalid("token payload is malformed"));
  JWTClaims claims;
  if (!decodeClaims(*payload, claims)) return Fail(invalid("token claims have wrong types"));

  // 2. Only the HMAC-SHA2 family is keyed with our secret.
  const json::value* algValue = header->if_contains("alg");
  std::string algName = algValue && algValue->is_string() ? std::string(algValue->get_string())
                        : algValue ? json::serialize(*algValue)
                                   : std::string();
  std::optional<HmacAlg> alg = algFromName(algName);
  if (!alg) return Fail(invalid("unexpected signing method: " + algName));
  if (secret.empty()) return Fail(invalid("no secret to verify with"));

  // 3. Signature, compared in constant time.
  auto signature = Base64UrlDecode(token.substr(dot2 + 1));
  if (!signature) return Fail(invalid("token signature is malformed"));
  std::string expected = hmac(*alg, secret, token.substr(0, dot2));
  if (!ConstantTimeEquals(*signature, expected)) return Fail(invalid("signature is invalid"));

  // 4. Time claims, no leeway: expired from the second exp is reached; nbf not in the future.
  std::int64_t nowSec = UnixSeconds(now);
  const RegisteredClaims& r = claims.Registered;
  if (r.ExpiresAt && nowSec >= *r.ExpiresAt) return Fail(ErrTokenExpired);
  if (r.NotBefore && nowSec < *r.NotBefore) return Fail(invalid("token is not valid yet"));
  return claims;
}

}  // namespace qel::auth
