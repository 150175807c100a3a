/*
 * Seals short secrets with AES-256-GCM and opens them again. FromBase64 admits only a 32-byte key,
 * so Seal and Open hand key_ to OpenSSL without checking its length. Both rely on one layout,
 * nonce then ciphertext then tag, and Open must be given the context Seal had, or the tag does not
 * verify.
 */
#include "auth/totp_key.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

namespace qel::auth {
namespace {

constexpr std::size_t kKeyBytes = 32;
constexpr std::size_t kNonceBytes = 12;
constexpr std::size_t kTagBytes = 16;

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

const unsigned char* bytes(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

}  // namespace

std::optional<TotpKey> TotpKey::FromBase64(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  // 32 bytes are ten groups of three and two left over, so 11 * 4 = 44 characters with exactly one
  // '='. A second '=' would mean 31 bytes.
  if (text.size() != 44 || text[43] != '=' || text[42] == '=') return std::nullopt;
  unsigned char out[33];
  // EVP_DecodeBlock counts the padding as a zero byte, so a good key gives 33, not 32; the buffer
  // needs that extra byte, and the copy below drops it.
  int n = EVP_DecodeBlock(out, bytes(text), static_cast<int>(text.size()));
  if (n != 33) return std::nullopt;  // -1 for a character outside the alphabet
  return TotpKey(std::string(reinterpret_cast<const char*>(out), kKeyBytes));
}

Result<std::string> TotpKey::Seal(std::string_view plaintext, std::string_view context) const {
  std::string out(kNonceBytes + plaintext.size() + kTagBytes, '\0');
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  // A fresh nonce for every call: GCM loses its protection when one repeats under the same key.
  if (RAND_bytes(o, kNonceBytes) != 1) return Fail(Error("random source failed"));
  CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  int len = 0;
  // The update with a null output feeds the context in as authenticated data and must precede the
  // plaintext. The tag can be fetched only after the final step.
  bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytes(key_), o) == 1 &&
            EVP_EncryptUpdate(ctx.get(), nullptr, &len, bytes(context),
                              static_cast<int>(context.size())) == 1 &&
            EVP_EncryptUpdate(ctx.get(), o + kNonceBytes, &len, bytes(plaintext),
                              static_cast<int>(plaintext.size())) == 1 &&
            EVP_EncryptFinal_ex(ctx.get(), o + kNonceBytes + len, &len) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes,
                                o + kNonceBytes + plaintext.size()) == 1;
  if (!ok) return Fail(Error("sealing the TOTP secret failed"));
  return out;
}

std::optional<std::string> TotpKey::Open(std::string_view sealed, std::string_view context) const {
  // Keeps the unsigned subtraction below from wrapping. Exactly 28 bytes is valid and opens to an
  // empty text.
  if (sealed.size() < kNonceBytes + kTagBytes) return std::nullopt;
  std::size_t textBytes = sealed.size() - kNonceBytes - kTagBytes;
  std::string out(textBytes, '\0');
  std::string tag(sealed.substr(kNonceBytes + textBytes));
  CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  int len = 0;
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  // The plaintext is written before the tag is checked by the final step, so `out` may be returned
  // only when the whole chain succeeded.
  bool ok = ctx &&
            EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytes(key_),
                               bytes(sealed)) == 1 &&
            EVP_DecryptUpdate(ctx.get(), nullptr, &len, bytes(context),
                              static_cast<int>(context.size())) == 1 &&
            EVP_DecryptUpdate(ctx.get(), o, &len, bytes(sealed) + kNonceBytes,
                              static_cast<int>(textBytes)) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, tag.data()) == 1 &&
            EVP_DecryptFinal_ex(ctx.get(), o + len, &len) == 1;
  if (!ok) return std::nullopt;
  return out;
}

}  // namespace qel::auth
