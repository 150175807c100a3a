#include "auth/recovery_codes.hpp"

#include <openssl/rand.h>

#include "auth/crypto.hpp"

namespace qel::auth {
namespace {

// Crockford's 32 symbols (5 bits each): no i, l, o or u, so nothing reads as another symbol.
constexpr std::string_view kAlphabet = "0123456789abcdefghjkmnpqrstvwxyz";
constexpr std::size_t kCodeChars = 10;

}  // namespace

Result<std::vector<std::string>> NewRecoveryCodes() {
  static_assert(kAlphabet.size() == 32);
  std::vector<std::string> codes;
  for (std::size_t i = 0; i < kRecoveryCodeCount; ++i) {
    unsigned char random[kCodeChars];
    if (RAND_bytes(random, sizeof random) != 1) return Fail(Error("random source failed"));
    std::string code;
    for (std::size_t j = 0; j < kCodeChars; ++j) {
      if (j == kCodeChars / 2) code += '-';
      // 256 is a multiple of 32, so the low five bits are uniform over the alphabet.
      code += kAlphabet[random[j] & 0x1F];
    }
    codes.push_back(std::move(code));
  }
  return codes;
}

std::string RecoveryCodeDigest(std::string_view typed) {
  if (typed.size() > 64) return {};
  std::string normal;
  for (char c : typed) {
    if (c == '-' || c == ' ') continue;
    char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower == 'o') lower = '0';
    if (lower == 'i' || lower == 'l') lower = '1';
    if (kAlphabet.find(lower) == std::string_view::npos) return {};
    normal += lower;
  }
  if (normal.size() != kCodeChars) return {};
  return Sha256Hex("qel-recovery:" + normal);
}

}  // namespace qel::auth
