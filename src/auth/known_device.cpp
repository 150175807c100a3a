/*
 * Makes and checks a signed value that marks a browser as known to one account. Issue joins a
 * fresh random device id, the clock's current second and a signature over both and the account
 * number. Recognise takes such a value apart, recomputes the signature for the account it is asked
 * about, and checks the age last. Both sign with the key the constructor derives once, so a
 * changed secret makes every earlier value unrecognised.
 */
#include "auth/known_device.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <charconv>

#include "auth/crypto.hpp"
#include "core/text.hpp"

namespace qel::auth {
namespace {

constexpr std::size_t kDeviceBytes = 16;
constexpr std::size_t kDeviceHexLength = 2 * kDeviceBytes;
// A SHA-256 digest is 32 bytes, written as two hex digits each.
constexpr std::size_t kSignatureHexLength = 64;
// A clock of another instance that runs ahead a little still makes a valid cookie.
constexpr std::chrono::minutes kClockSkew{5};

std::string hmacSha256(std::string_view key, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(data.data()), data.size(), out, &len);
  return std::string(reinterpret_cast<const char*>(out), len);
}

bool isLowerHex(std::string_view s) {
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::int64_t unixSeconds(Time t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

}  // namespace

// The key is the secret's HMAC of a fixed label: a device cookie is no access token, and no
// signature of one can be replayed as the other.
KnownDevices::KnownDevices(std::string_view secret, Clock clock) : clock_(std::move(clock)) {
  if (!secret.empty()) key_ = hmacSha256(secret, "qel known-device cookie key");
}

std::string KnownDevices::CookieName(std::uint64_t accountID) {
  return "known_device_" + std::to_string(accountID);
}

std::string KnownDevices::sign(std::uint64_t accountID, std::string_view device,
                               std::int64_t issued) const {
  // The newlines keep digits from sliding between fields: without them account 1 with device "23…"
  // could sign the same bytes as account 12 with device "3…".
  std::string data = std::to_string(accountID) + "\n" + std::string(device) + "\n" +
                     std::to_string(issued);
  return HexEncode(hmacSha256(key_, data));
}

Result<std::string> KnownDevices::Issue(std::uint64_t accountID) const {
  if (key_.empty()) return Fail(Error("no secret to sign device cookies with"));
  QEL_TRY(std::string device, RandomHex(kDeviceBytes));
  std::int64_t issued = unixSeconds(clock_());
  return device + "." + std::to_string(issued) + "." + sign(accountID, device, issued);
}

// "<device hex>.<issued unix seconds>.<signature hex>"
std::optional<std::string> KnownDevices::Recognise(std::uint64_t accountID,
                                                   std::string_view value) const {
  // The longest well-formed value fits: 32 + 1 + 19 + 1 + 64 = 117 characters, 19 being the most
  // digits a positive 64-bit time has.
  if (key_.empty() || value.size() > 128) return std::nullopt;
  size_t first = value.find('.');
  if (first != kDeviceHexLength) return std::nullopt;
  size_t second = value.find('.', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  std::string_view device = value.substr(0, first);
  std::string_view issuedText = value.substr(first + 1, second - first - 1);
  std::string_view signature = value.substr(second + 1);
  if (!isLowerHex(device) || signature.size() != kSignatureHexLength) return std::nullopt;
  std::int64_t issued = 0;
  auto [end, ec] =
      std::from_chars(issuedText.data(), issuedText.data() + issuedText.size(), issued);
  // from_chars stops at the first non-digit without an error, so "1700x" is refused only by the
  // comparison with the end.
  if (ec != std::errc() || end != issuedText.data() + issuedText.size() || issued <= 0) {
    return std::nullopt;
  }
  // The account number is not in the value itself, so another account's cookie fails here.
  if (!ConstantTimeEquals(signature, sign(accountID, device, issued))) return std::nullopt;
  std::int64_t now = unixSeconds(clock_());
  auto lifetime = std::chrono::duration_cast<std::chrono::seconds>(kLifetime).count();
  auto skew = std::chrono::duration_cast<std::chrono::seconds>(kClockSkew).count();
  // With 90 days (7776000 s) and 300 s of skew, a value issued at 1000000 passes from 999700 to
  // 8776000, both included. The future test comes first, so a huge issued time never reaches the
  // addition.
  if (issued > now + skew || issued + lifetime < now) return std::nullopt;
  return std::string(device);
}

}  // namespace qel::auth
