/*
 * Computes and checks the one-time codes of the second factor and builds the URI that enrols an
 * app. MatchTotp turns the time into a step with TotpStep, then compares the typed code with
 * HotpCode for that step and its neighbours. Nothing is remembered here: the caller must store the
 * step returned and pass it back as lastAcceptedStep, or a code could be used again.
 */
#include "auth/totp.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>

#include "auth/crypto.hpp"

namespace qel::auth {
namespace {

bool allDigits(std::string_view s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Percent-encoding of a URI label or parameter: everything but unreserved characters.
std::string uriEscape(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, so that bytes from 0x80 up give table indexes of 0 to 15. UTF-8 text is escaped byte
  // by byte; '@' becomes %40.
  for (unsigned char c : s) {
    bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

}  // namespace

std::int64_t TotpStep(std::int64_t unixSeconds) {
  // Floor division, so a moment before the epoch does not share step 0.
  std::int64_t step = unixSeconds / kTotpStepSeconds;
  // Division truncates toward zero: -1 / 30 is 0 with remainder -1, which becomes step -1, while
  // -30 has remainder 0 and stays at -1.
  if (unixSeconds % kTotpStepSeconds < 0) --step;
  return step;
}

std::string HotpCode(std::string_view key, std::uint64_t counter, int digits) {
  std::array<unsigned char, 8> message{};
  // HOTP hashes the counter as eight bytes, most significant first, so the array is filled from
  // its end.
  for (int i = 7; i >= 0; --i) {
    message[static_cast<std::size_t>(i)] = static_cast<unsigned char>(counter & 0xFF);
    counter >>= 8;
  }
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), message.data(), message.size(), mac,
       &len);
  // The offset is 0 to 15 and a SHA-1 MAC has 20 bytes, so the four bytes read end at index 18 at
  // the latest. Masking the top bit keeps the number below 2^31.
  unsigned offset = mac[len - 1] & 0x0F;
  std::uint32_t binary = (static_cast<std::uint32_t>(mac[offset] & 0x7F) << 24) |
                         (static_cast<std::uint32_t>(mac[offset + 1]) << 16) |
                         (static_cast<std::uint32_t>(mac[offset + 2]) << 8) |
                         static_cast<std::uint32_t>(mac[offset + 3]);
  // Needs digits from 1 to 9, as 10^10 does not fit in 32 bits. With six digits, a remainder of
  // 4321 is padded to "004321".
  std::uint32_t modulus = 1;
  for (int i = 0; i < digits; ++i) modulus *= 10;
  std::string code = std::to_string(binary % modulus);
  return std::string(static_cast<std::size_t>(digits) - code.size(), '0') + code;
}

std::optional<std::int64_t> MatchTotp(std::string_view key, std::string_view code,
                                      std::int64_t unixSeconds, std::int64_t lastAcceptedStep) {
  if (code.size() != static_cast<std::size_t>(kTotpDigits) || !allDigits(code)) return std::nullopt;
  std::int64_t now = TotpStep(unixSeconds);
  std::optional<std::int64_t> match;
  // Every candidate is computed and compared, so the time does not tell which one matched.
  for (std::int64_t step = now - 1; step <= now + 1; ++step) {
    // The counter is unsigned, so a negative step would wrap to a huge one.
    if (step < 0) continue;
    bool equal = ConstantTimeEquals(HotpCode(key, static_cast<std::uint64_t>(step)), code);
    // With lastAcceptedStep 100 and the current step 100, only the code of step 101 can still
    // match. Should two steps share a code, the earlier one is kept.
    if (equal && step > lastAcceptedStep && !match) match = step;
  }
  return match;
}

std::string TotpUri(std::string_view issuer, std::string_view account,
                    std::string_view base32Secret) {
  // The secret goes in unescaped and must already be base32. The fixed parameters repeat
  // kTotpDigits, kTotpStepSeconds and the HMAC hash of HotpCode; change them together, or apps
  // will show codes that MatchTotp refuses.
  return "otpauth://totp/" + uriEscape(issuer) + ":" + uriEscape(account) +
         "?secret=" + std::string(base32Secret) + "&issuer=" + uriEscape(issuer) +
         "&algorithm=SHA1&digits=6&period=30";
}

}  // namespace qel::auth
