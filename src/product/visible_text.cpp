/*
 * Splits markup into text runs and tags without demanding that it be well formed, and derives the
 * plain text a reader sees. ScanMarkup looks for each '<', lets readTag measure and describe the
 * tag, and passes runs and tags to two callbacks in order. VisibleText builds on it by decoding
 * the runs and putting a space for each tag.
 */
#include "product/visible_text.hpp"

#include <unicode/utf8.h>

#include <charconv>
#include <cstdint>

#include "core/text.hpp"

namespace qel::product {
namespace {

bool isNameChar(char ch) {
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
         ch == '-' || ch == '_' || ch == ':' || ch == '.';
}

// A tag from its '<' at text[0]; returns how many bytes it took.
size_t readTag(std::string_view text, MarkupTag& tag) {
  // Comments are handled first because they may contain '>', as in "<!-- a > b -->". An unclosed
  // one takes the rest of the text.
  if (text.starts_with("<!--")) {
    size_t end = text.find("-->", 4);
    tag.complete = end != std::string_view::npos;
    return tag.complete ? end + 3 : text.size();
  }
  size_t close = text.find('>');
  tag.complete = close != std::string_view::npos;
  // The body leaves out both brackets: "<br/>" has its '>' at 4, so the body is the 3 bytes "br/",
  // which gives the name "br", selfClosing set and no attributes.
  std::string_view body = text.substr(1, tag.complete ? close - 1 : std::string_view::npos);
  size_t i = 0;
  if (!body.empty() && body[0] == '/') {
    tag.closing = true;
    i = 1;
  }
  if (!body.empty() && (body[0] == '!' || body[0] == '?')) {
    i = body.size();  // a declaration or instruction: no name
  }
  size_t nameStart = i;
  while (i < body.size() && isNameChar(body[i])) ++i;
  tag.name = ToLower(body.substr(nameStart, i - nameStart));
  std::string_view rest = body.substr(i);
  if (!rest.empty() && rest.back() == '/') {
    tag.selfClosing = true;
    rest.remove_suffix(1);
  }
  tag.attributes = rest;
  return tag.complete ? close + 1 : text.size();
}

void appendCodePoint(std::string& out, std::uint32_t cp) {
  // These values have no UTF-8 form. decodeOne still reports the reference as used, so "&#0;"
  // vanishes from the text.
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return;
  char buf[4];
  int32_t len = 0;
  UBool error = false;
  U8_APPEND(reinterpret_cast<uint8_t*>(buf), len, 4, static_cast<UChar32>(cp), error);
  if (!error) out.append(buf, static_cast<size_t>(len));
}

// The reference at text[0] ('&'): its characters appended and its length, or 0 when it is none.
size_t decodeOne(std::string_view text, std::string& out) {
  size_t semi = text.find(';');
  // The limit keeps a stray '&' in prose from pairing with a distant ';'.
  if (semi == std::string_view::npos || semi > 12) return 0;
  std::string_view name = text.substr(1, semi - 1);
  static constexpr std::pair<std::string_view, std::string_view> kNamed[] = {
      {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}, {"nbsp", "\xC2\xA0"}};
  for (const auto& [n, value] : kNamed) {
    if (name == n) {
      out.append(value);
      return semi + 1;
    }
  }
  if (name.size() < 2 || name[0] != '#') return 0;
  bool hex = name[1] == 'x' || name[1] == 'X';
  std::string_view digits = name.substr(hex ? 2 : 1);
  std::uint32_t cp = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), cp, hex ? 16 : 10);
  // The digits must be used up and fit 32 bits, so "&#12a;", "&#x;" and "&#9999999999;" stay as
  // written.
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return 0;
  appendCodePoint(out, cp);
  return semi + 1;
}

}  // namespace

void ScanMarkup(std::string_view text, const std::function<void(std::string_view)>& onText,
                const std::function<void(const MarkupTag&)>& onTag) {
  size_t i = 0;
  while (i < text.size()) {
    size_t lt = text.find('<', i);
    if (lt == std::string_view::npos) {
      onText(text.substr(i));
      return;
    }
    // "a < b" in a plain text is no tag: one starts with a name, '/', '!' or '?'.
    char next = lt + 1 < text.size() ? text[lt + 1] : '\0';
    bool startsTag = (next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z') || next == '/' ||
                     next == '!' || next == '?' || lt + 1 == text.size();
    if (!startsTag) {
      // The '<' belongs to the run, so "a < b" arrives as "a <" and " b" and loses nothing.
      onText(text.substr(i, lt + 1 - i));
      i = lt + 1;
      continue;
    }
    if (lt > i) onText(text.substr(i, lt - i));
    MarkupTag tag;
    // readTag takes at least the '<' itself, so the scan moves forward even on a text that ends
    // there.
    i = lt + readTag(text.substr(lt), tag);
    onTag(tag);
  }
}

std::string DecodeReferences(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (text[i] == '&') {
      if (size_t used = decodeOne(text.substr(i), out); used > 0) {
        // Decoded characters are not read again: "&amp;lt;" gives "&lt;", not "<".
        i += used;
        continue;
      }
    }
    out.push_back(text[i++]);
  }
  return out;
}

std::string VisibleText(std::string_view markup) {
  std::string out;
  // Tags are found before references are decoded, so "&lt;b&gt;" shows as "<b>" and is not taken
  // for a tag.
  ScanMarkup(
      markup, [&](std::string_view run) { out += DecodeReferences(run); },
      [&](const MarkupTag&) { out.push_back(' '); });
  return out;
}

}  // namespace qel::product
