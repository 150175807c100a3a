/*
 * Checks a text in one forward pass and reports its constructs to a visitor, stopping at the first
 * failure or refusal. Tokenizer::run() looks at the next byte and hands over to readMarkup() or
 * readText(); the readers share the cursor pos_ and the stack open_ of unclosed element names.
 * Names, values and bodies are views into the input, which must outlive their use.
 * DecodeXmlReferences() is a separate step for text that has already passed, and its reference
 * rules have to match those of readReference().
 */
#include "product/xml_tokenizer.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace qel::product {
namespace {

// Leaves out the control characters other than tab, line feed and carriage return, the surrogates,
// and 0xFFFE and 0xFFFF.
bool isXmlChar(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The gaps are deliberate: 0xD7 and 0xF7, for example, are the multiplication and division signs,
// not letters.
bool isNameStart(char32_t c) {
  return c == ':' || c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
         (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) ||
         (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
         (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
         (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0xEFFFF);
}

// Digits, '-' and '.' may continue a name but not start it: "a-1" is a name, "-a" is not.
bool isNameChar(char32_t c) {
  return isNameStart(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
         (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// The value of a decimal (or, with `hex`, hexadecimal) digit of a character reference, or -1.
int digitValue(char c, bool hex) {
  if (c >= '0' && c <= '9') return c - '0';
  if (hex && c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (hex && c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One pass over the text; every read* member consumes one construct or reports false.
class Tokenizer {
 public:
  Tokenizer(std::string_view s, XmlVisitor& visitor) : s_(s), visitor_(visitor) {}

  // Each reader either moves pos_ forward or fails, so the loop ends. Names left in open_ are
  // elements never closed: "<a><b></b>" ends with "a" still there and is refused. An empty text
  // passes.
  bool run() {
    while (pos_ < s_.size()) {
      bool ok = s_[pos_] == '<' ? readMarkup() : readText();
      if (!ok) return false;
    }
    return open_.empty();
  }

 private:
  // Works at the end of the text too, where substr gives an empty view. Beyond the end substr
  // would throw, so pos_ must never pass s_.size().
  bool at(std::string_view lit) const { return s_.substr(pos_).starts_with(lit); }
  bool more() const { return pos_ < s_.size(); }

  // Decodes one UTF-8 sequence at pos_ (strict: no overlong forms, no surrogates).
  bool peekCodePoint(char32_t& cp, size_t& len) const {
    auto b = [&](size_t i) { return static_cast<unsigned char>(s_[pos_ + i]); };
    size_t left = s_.size() - pos_;
    // Reads without a bounds check: callers make sure that more() holds first.
    unsigned char b0 = b(0);
    if (b0 < 0x80) {
      cp = b0;
      len = 1;
      return true;
    }
    // 0xC0 and 0xC1 could only begin overlong forms, and bytes above 0xF4 only values past
    // 0x10FFFF, so no branch takes them.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      len = 2;
      cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      len = 3;
      cp = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      len = 4;
      cp = b0 & 0x07;
    } else {
      return false;
    }
    if (left < len) return false;
    // Each continuation byte adds six bits: E2 82 AC starts as 0x2, becomes 0x82, then 0x20AC.
    for (size_t i = 1; i < len; ++i) {
      if ((b(i) & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (b(i) & 0x3F);
    }
    // The lead byte alone can't rule out everything: E0 80 80 decodes to 0, an overlong form, and
    // F4 90 80 80 to 0x110000.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return false;
    return !(cp >= 0xD800 && cp <= 0xDFFF);
  }

  // Consumes one character that must be a legal XML character.
  bool readChar() {
    char32_t cp;
    size_t len;
    // pos_ moves only on success, past the whole sequence.
    if (!peekCodePoint(cp, len) || !isXmlChar(cp)) return false;
    pos_ += len;
    return true;
  }

  // Reports whether any space was consumed, for the callers that require some; the others ignore
  // the result.
  bool skipSpace() {
    size_t start = pos_;
    while (more() && isSpace(s_[pos_])) ++pos_;
    return pos_ > start;
  }

  // Stops at the first character that can't continue the name, malformed UTF-8 included, and
  // leaves it for the next reader to judge.
  bool readName(std::string_view& name) {
    size_t start = pos_;
    char32_t cp;
    size_t len;
    if (!more() || !peekCodePoint(cp, len) || !isNameStart(cp)) return false;
    pos_ += len;
    while (more() && peekCodePoint(cp, len) && isNameChar(cp)) pos_ += len;
    name = s_.substr(start, pos_ - start);
    return true;
  }

  // After '&': a predefined entity or a numeric character reference of a legal character.
  bool readReference() {
    ++pos_;
    if (more() && s_[pos_] == '#') {
      ++pos_;
      // Only a lowercase 'x' marks hexadecimal; in "&#X41;" the 'X' is read as a decimal digit and
      // refused.
      bool hex = more() && s_[pos_] == 'x';
      if (hex) ++pos_;
      std::uint32_t value = 0;
      size_t digits = 0;
      while (more() && s_[pos_] != ';') {
        char c = s_[pos_];
        int d = digitValue(c, hex);
        if (d < 0) return false;
        value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
        // Tested after every digit, so value can't overflow however long the reference is: the
        // largest intermediate result is 0x10FFFF * 16 + 15.
        if (value > 0x10FFFF) return false;
        ++digits;
        ++pos_;
      }
      // The digit count catches "&#;" and "&#x;", which would otherwise pass as value 0.
      if (!more() || digits == 0) return false;
      ++pos_;  // ';'
      return isXmlChar(value);
    }
    std::string_view name;
    if (!readName(name) || !more() || s_[pos_] != ';') return false;
    ++pos_;
    // Any other name is refused even when correctly written, so "&nbsp;" fails.
    return name == "lt" || name == "gt" || name == "amp" || name == "apos" || name == "quot";
  }

  // Character data up to the next '<'; "]]>" may not appear in it.
  bool readText() {
    while (more() && s_[pos_] != '<') {
      if (s_[pos_] == '&') {
        if (!readReference()) return false;
      } else if (at("]]>")) {
        return false;
      } else if (!readChar()) {
        return false;
      }
    }
    return true;
  }

  // The start tag is the fallback. Other "<!" forms, including a lowercase "<!doctype", end there
  // and fail because '!' can't start a name.
  bool readMarkup() {
    if (at("</")) return readEndTag();
    if (at("<!--")) return readComment();
    if (at("<![CDATA[")) return readCData();
    if (at("<!DOCTYPE")) return readDoctype();
    if (at("<?")) return readProcessingInstruction();
    return readStartTag();
  }

  // The value ends at the same quote that opened it; the other kind is ordinary content.
  // References are checked but stay undecoded in value.
  bool readAttributeValue(std::string_view& value) {
    if (!more() || (s_[pos_] != '"' && s_[pos_] != '\'')) return false;
    char quote = s_[pos_++];
    size_t start = pos_;
    while (more() && s_[pos_] != quote) {
      // A literal '<' is refused even inside quotes; it has to be written as a reference.
      if (s_[pos_] == '<') return false;
      if (s_[pos_] == '&') {
        if (!readReference()) return false;
      } else if (!readChar()) {
        return false;
      }
    }
    if (!more()) return false;
    value = s_.substr(start, pos_ - start);
    ++pos_;
    return true;
  }

  bool readStartTag() {
    ++pos_;  // '<'
    std::string_view name;
    if (!readName(name)) return false;
    std::vector<XmlAttribute> attrs;
    for (;;) {
      // Space is optional before '>' and "/>" but required before an attribute: <a b="1" > passes,
      // <a b="1"c="2"> does not.
      bool spaced = skipSpace();
      if (!more()) return false;
      if (s_[pos_] == '>') {
        ++pos_;
        open_.push_back(name);
        break;
      }
      // An empty element never enters open_, as no end tag will follow. The visitor gets the same
      // startTag() call for both forms.
      if (at("/>")) {
        pos_ += 2;
        break;
      }
      std::string_view attr;
      if (!spaced || !readName(attr)) return false;
      skipSpace();
      if (!more() || s_[pos_] != '=') return false;
      ++pos_;
      skipSpace();
      std::string_view value;
      if (!readAttributeValue(value)) return false;
      attrs.push_back({attr, value});
    }
    if (!visitor_.startTag(name, attrs)) return false;
    // Sorting a copy of the names puts duplicates side by side, so one pass finds them. Names are
    // compared as written, prefix included.
    std::vector<std::string_view> names;
    names.reserve(attrs.size());
    for (const XmlAttribute& a : attrs) names.push_back(a.name);
    std::sort(names.begin(), names.end());
    return std::adjacent_find(names.begin(), names.end()) == names.end();
  }

  bool readEndTag() {
    pos_ += 2;  // "</"
    std::string_view name;
    if (!readName(name)) return false;
    skipSpace();
    if (!more() || s_[pos_] != '>') return false;
    ++pos_;
    // Byte-for-byte comparison with the innermost open element: "</A>" does not close "<a>", and
    // "<a><b></a>" fails at its end tag.
    if (open_.empty() || open_.back() != name) return false;
    open_.pop_back();
    return true;
  }

  // "--" may appear only as the start of the closing "-->".
  bool readComment() {
    // Skipping the whole opener keeps its dashes from counting towards the closer, so "<!-->" is
    // not a complete comment.
    pos_ += 4;  // "<!--"
    size_t start = pos_;
    while (more()) {
      if (at("--")) {
        // A body ending in a dash fails here: in "<!-- a--->" the first two dashes are followed by
        // a third, not by '>'.
        if (!at("-->")) return false;
        std::string_view body = s_.substr(start, pos_ - start);
        pos_ += 3;
        return visitor_.comment(body);
      }
      if (!readChar()) return false;
    }
    return false;
  }

  // Unlike readText(), '&' and '<' are plain characters here; the first "]]>" ends the section.
  bool readCData() {
    pos_ += 9;  // "<![CDATA["
    size_t start = pos_;
    while (more()) {
      if (at("]]>")) {
        std::string_view body = s_.substr(start, pos_ - start);
        pos_ += 3;
        return visitor_.cdata(body);
      }
      if (!readChar()) return false;
    }
    return false;
  }

  // The XML declaration is allowed only as the very first thing; other targets named "xml" in
  // any letter case are reserved.
  bool readProcessingInstruction() {
    // Taken before pos_ moves. Even a space or a byte order mark ahead of "<?xml" makes this
    // false, and the reserved-name test below then refuses it.
    bool first = pos_ == 0;
    pos_ += 2;  // "<?"
    size_t start = pos_;
    std::string_view target;
    if (!readName(target)) return false;
    // The declaration is checked but not reported to the visitor.
    if (target == "xml" && first) return readXmlDeclaration();
    if (target.size() == 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' &&
        (target[2] | 0x20) == 'l') {
      return false;
    }
    // The target must be followed by "?>" or space, so "<?a?b?>" is refused. The reported body
    // includes the target, since start lies before it.
    if (!at("?>") && !skipSpace()) return false;
    while (more()) {
      if (at("?>")) {
        std::string_view body = s_.substr(start, pos_ - start);
        pos_ += 2;
        return visitor_.processingInstruction(body);
      }
      if (!readChar()) return false;
    }
    return false;
  }

  // One pseudo-attribute of the declaration: S name Eq quoted-value; `value` gets the value.
  bool readPseudoAttribute(std::string_view name, std::string_view& value) {
    size_t start = pos_;
    // Two kinds of failure: pos_ put back means the attribute is absent, pos_ moved means it is
    // malformed. readXmlDeclaration() tells them apart by comparing positions.
    if (!skipSpace() || !at(name)) {
      pos_ = start;
      return false;
    }
    pos_ += name.size();
    skipSpace();
    if (!more() || s_[pos_] != '=') return false;
    ++pos_;
    skipSpace();
    if (!more() || (s_[pos_] != '"' && s_[pos_] != '\'')) return false;
    char quote = s_[pos_++];
    // The value's characters are not checked here; the caller compares each value with the few
    // forms it allows.
    size_t end = s_.find(quote, pos_);
    if (end == std::string_view::npos) return false;
    value = s_.substr(pos_, end - pos_);
    pos_ = end + 1;
    return true;
  }

  static bool equalsAsciiNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             return (x >= 'A' && x <= 'Z' ? x | 0x20 : x) == (y >= 'A' && y <= 'Z' ? y | 0x20 : y);
           });
  }

  // version="1.x", then optionally encoding (UTF-8 only: the text is UTF-8) and standalone.
  bool readXmlDeclaration() {
    std::string_view v;
    if (!readPseudoAttribute("version", v)) return false;
    // "1.0" and "1.10" pass; "1." and "2.0" do not.
    if (v.size() < 3 || !v.starts_with("1.") ||
        !std::all_of(v.begin() + 2, v.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return false;
    }
    // An unmoved position means no encoding was given, which is allowed. The order is fixed: an
    // encoding after standalone is left unread and fails the "?>" test.
    size_t before = pos_;
    if (readPseudoAttribute("encoding", v)) {
      if (!equalsAsciiNoCase(v, "utf-8")) return false;
    } else if (pos_ != before) {
      return false;
    }
    before = pos_;
    if (readPseudoAttribute("standalone", v)) {
      if (v != "yes" && v != "no") return false;
    } else if (pos_ != before) {
      return false;
    }
    skipSpace();
    if (!at("?>")) return false;
    pos_ += 2;
    return true;
  }

  // <!DOCTYPE name ...>: quoted literals and an internal subset in brackets are skipped over;
  // entities it declares are not honoured. Only outside every element.
  bool readDoctype() {
    if (!open_.empty()) return false;
    pos_ += 9;  // "<!DOCTYPE"
    size_t start = pos_;
    std::string_view name;
    if (!skipSpace() || !readName(name)) return false;
    char quote = 0;
    int subset = 0;
    while (more()) {
      char c = s_[pos_];
      // Quotes are tested first, so brackets and '>' within a literal don't count. In <!DOCTYPE a
      // [<!ENTITY b ">">]> the first '>' is quoted, the second lies in the subset, and only the
      // last ends the declaration.
      if (quote != 0) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (subset > 0 && at("<!--")) {
        if (!readComment()) return false;
        continue;
      } else if (c == '[') {
        ++subset;
      } else if (c == ']') {
        if (subset == 0) return false;
        --subset;
      } else if (c == '>' && subset == 0) {
        std::string_view body = s_.substr(start, pos_ - start);
        ++pos_;
        return visitor_.doctype(body);
      }
      if (!readChar()) return false;
    }
    return false;
  }

  std::string_view s_;
  XmlVisitor& visitor_;
  // Never greater than s_.size().
  size_t pos_ = 0;
  // Innermost element last.
  std::vector<std::string_view> open_;
};

// Expects a code point up to 0x10FFFF and checks nothing. 0x20AC takes the three-byte branch and
// gives E2 82 AC.
void appendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The character of one reference body (between '&' and ';'), or 0 when it is none of the forms
// the tokenizer accepts (0 itself is no XML character).
std::uint32_t referencedChar(std::string_view ref) {
  if (ref == "lt") return '<';
  if (ref == "gt") return '>';
  if (ref == "amp") return '&';
  if (ref == "apos") return '\'';
  if (ref == "quot") return '"';
  if (ref.size() < 2 || ref[0] != '#') return 0;
  bool hex = ref[1] == 'x';
  std::uint32_t value = 0;
  // With no digits, as in "#x", the loop doesn't run and value stays 0, the refusal.
  for (char c : ref.substr(hex ? 2 : 1)) {
    int d = digitValue(c, hex);
    if (d < 0) return 0;
    value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
    if (value > 0x10FFFF) return 0;
  }
  return value;
}

}  // namespace

bool TokenizeXml(std::string_view text, XmlVisitor& visitor) {
  return Tokenizer(text, visitor).run();
}

// Output is never scanned again, so "&amp;lt;" becomes "&lt;", not "<". A reference is always
// longer than its UTF-8 character, so the reserved size suffices.
std::string DecodeXmlReferences(std::string_view checked) {
  std::string out;
  out.reserve(checked.size());
  size_t pos = 0;
  while (pos < checked.size()) {
    size_t amp = checked.find('&', pos);
    if (amp == std::string_view::npos) amp = checked.size();
    out.append(checked.substr(pos, amp - pos));
    if (amp == checked.size()) break;
    size_t semi = checked.find(';', amp);
    std::uint32_t cp =
        semi == std::string_view::npos ? 0 : referencedChar(checked.substr(amp + 1, semi - amp - 1));
    if (cp == 0) {  // not a reference the tokenizer would accept: kept as written
      out += '&';
      // Resumes right after the '&', so a real reference before the same ';' is still found.
      pos = amp + 1;
      continue;
    }
    appendUtf8(out, cp);
    pos = semi + 1;
  }
  return out;
}

}  // namespace qel::product
