#include "auth/email_address.hpp"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <vector>

namespace qel::auth {
namespace {

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Characters that render as nothing, steer the direction of text or break it invisibly.
bool isInvisibleOrSteering(UChar32 c) {
  if (u_charType(c) == U_CONTROL_CHAR || u_charType(c) == U_FORMAT_CHAR) return true;  // Cc, Cf
  if (c == 0x00AD || c == 0x034F || c == 0x115F || c == 0x1160 || c == 0x3164 ||
      c == 0xFFA0) {  // soft hyphen, grapheme joiner, Hangul fillers
    return true;
  }
  if (c >= 0x180B && c <= 0x180F) return true;  // Mongolian variation selectors and vowel sep.
  if (c >= 0xFE00 && c <= 0xFE0F) return true;  // variation selectors
  if (c >= 0xE0100 && c <= 0xE01EF) return true;
  if (u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT)) return true;
  return u_hasBinaryProperty(c, UCHAR_BIDI_CONTROL);
}

}  // namespace

bool SameEmailAddress(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  }
  return true;
}

bool IsDistinctEmailAddress(std::string_view address) {
  if (address.size() > 1024) return false;  // far beyond any column that could store it
  std::vector<UChar> utf16;
  utf16.reserve(address.size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(address.data());
  const auto length = static_cast<int32_t>(address.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) return false;  // not UTF-8
    if (isInvisibleOrSteering(c)) return false;
    if (U_IS_BMP(c)) {
      utf16.push_back(static_cast<UChar>(c));
    } else {
      utf16.push_back(U16_LEAD(c));
      utf16.push_back(U16_TRAIL(c));
    }
  }
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* nfc = unorm2_getNFCInstance(&status);
  if (U_FAILURE(status)) return false;
  UBool normal =
      unorm2_isNormalized(nfc, utf16.data(), static_cast<int32_t>(utf16.size()), &status);
  return U_SUCCESS(status) && normal;
}

}  // namespace qel::auth
