/*
 * Turns a password into a bcrypt string and later compares a password against one, both through
 * libxcrypt. HashPassword packs prefix, cost and a new salt into a setting and hashes with it;
 * CheckPassword passes the stored hash as the setting, so the same salt and cost apply again. Both
 * call RefuseBlockingOnIoThread before any other work.
 */
#include "auth/password_hash.hpp"

#include <crypt.h>

#include <memory>

#include "auth/crypto.hpp"
#include "core/io_thread.hpp"

namespace qel::auth {
namespace {

bool isBcryptHash(std::string_view h) {
  return h.starts_with("$2a$") || h.starts_with("$2b$") || h.starts_with("$2y$");
}

}  // namespace

Result<std::string> HashPassword(std::string_view password, int cost) {
  RefuseBlockingOnIoThread("bcrypt hash");
  if (password.size() > kBcryptMaxPasswordBytes) {
    return Fail(Error("password length exceeds 72 bytes"));
  }
  // crypt_rn takes a C string and would stop at the NUL, so "abc\0x" would hash like "abc".
  if (password.find('\0') != std::string_view::npos) {
    return Fail(Error("password holds a NUL byte"));
  }
  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  // A null random buffer lets libxcrypt draw the salt from the kernel's secure source.
  if (crypt_gensalt_rn("$2b$", static_cast<unsigned long>(cost), nullptr, 0, setting,
                       sizeof setting) == nullptr) {
    return Fail(Error("bcrypt: cannot make a salt"));
  }
  auto data = std::make_unique<crypt_data>();  // zeroed, as crypt_rn requires
  std::string pw(password);
  const char* out = crypt_rn(pw.c_str(), setting, data.get(), sizeof(crypt_data));
  if (out == nullptr || out[0] == '*') return Fail(Error("bcrypt: hashing failed"));
  return std::string(out);
}

bool CheckPassword(std::string_view storedHash, std::string_view password) {
  RefuseBlockingOnIoThread("bcrypt comparison");
  if (!isBcryptHash(storedHash) || storedHash.find('\0') != std::string_view::npos ||
      password.find('\0') != std::string_view::npos) {
    return false;
  }
  auto data = std::make_unique<crypt_data>();
  std::string pw(password);
  std::string setting(storedHash);
  const char* out = crypt_rn(pw.c_str(), setting.c_str(), data.get(), sizeof(crypt_data));
  if (out == nullptr || out[0] == '*') return false;
  // out is the complete hash string, prefix, cost and salt included, so it is compared with the
  // whole stored text.
  return ConstantTimeEquals(out, storedHash);
}

}  // namespace qel::auth
