/*
 * Decodes UTF-8 into code points and searches them for glossary terms. A SearchText prepares the
 * text as written and folded, with a word set for each; the public lookups then share find,
 * differing only in which edges of a match must fall on a word boundary. FoldCase and SameSource
 * use the same decoding, so comparing sources agrees with searching.
 */
#include "product/glossary_term.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace qel::product {
namespace {

std::u32string codePoints(std::string_view text, bool fold) {
  std::u32string out;
  out.reserve(text.size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  auto length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    // U8_NEXT yields a negative value for malformed bytes; U+FFFD takes their place, so bad input
    // still decodes.
    if (c < 0) c = 0xFFFD;
    out.push_back(static_cast<char32_t>(fold ? u_foldCase(c, U_FOLD_CASE_DEFAULT) : c));
  }
  return out;
}

// Combining marks count, so a letter followed by a separate accent stays within one word.
bool isWordPart(char32_t c) {
  auto cp = static_cast<UChar32>(c);
  return u_isalnum(cp) || (U_GET_GC_MASK(cp) & U_GC_M_MASK) != 0;
}

void addWords(const std::u32string& text, std::unordered_set<std::u32string>& words) {
  size_t i = 0;
  while (i < text.size()) {
    if (!isWordPart(text[i])) {
      ++i;
      continue;
    }
    size_t start = i;
    while (i < text.size() && isWordPart(text[i])) ++i;
    words.emplace(text.substr(start, i - start));
  }
}

}  // namespace

SearchText::SearchText(std::string_view text)
    : written_(codePoints(text, false)), folded_(codePoints(text, true)) {
  addWords(written_, writtenWords_);
  addWords(folded_, foldedWords_);
}

bool SearchText::find(std::string_view term, bool caseSensitive, Edge edge) const {
  // Also guards needle.front() and needle.back() below: a non-empty term decodes to at least one
  // code point.
  if (term.empty()) return false;
  const std::u32string& hay = caseSensitive ? written_ : folded_;
  std::u32string needle = codePoints(term, !caseSensitive);
  // Only whole-word lookups may use the set: for kStart, "Lego" must match in "Legosteine", whose
  // set holds just the longer word.
  if (edge == Edge::kBoth && isWordPart(needle.front())) {
    // A whole-word match starts with a whole word of the text: the term's first word.
    size_t firstWord = 0;
    while (firstWord < needle.size() && isWordPart(needle[firstWord])) ++firstWord;
    const auto& words = caseSensitive ? writtenWords_ : foldedWords_;
    if (!words.contains(needle.substr(0, firstWord))) return false;
  }
  // A rejected hit moves the search on by one code point: for "tea" in "steam tea", the hit at 1
  // fails because "s" precedes it, and the one at 6 passes.
  for (size_t at = hay.find(needle); at != std::u32string::npos; at = hay.find(needle, at + 1)) {
    size_t after = at + needle.size();
    // The term's own edges decide: "C++" ends in no letter, so a letter may follow it.
    bool startOK =
        edge == Edge::kNone || at == 0 || !isWordPart(hay[at - 1]) || !isWordPart(needle.front());
    bool endOK = edge != Edge::kBoth || after == hay.size() || !isWordPart(hay[after]) ||
                 !isWordPart(needle.back());
    if (startOK && endOK) return true;
  }
  return false;
}

bool SearchText::HasWord(std::string_view term, bool caseSensitive) const {
  return find(term, caseSensitive, Edge::kBoth);
}

bool SearchText::HasAnywhere(std::string_view term, bool caseSensitive) const {
  return find(term, caseSensitive, Edge::kNone);
}

bool SearchText::HasAtWordStart(std::string_view term, bool caseSensitive) const {
  return find(term, caseSensitive, Edge::kStart);
}

std::string FoldCase(std::string_view source) {
  std::string out;
  for (char32_t c : codePoints(source, true)) {
    char buf[4];
    int32_t len = 0;
    UBool error = false;
    U8_APPEND(reinterpret_cast<uint8_t*>(buf), len, 4, static_cast<UChar32>(c), error);
    if (!error) out.append(buf, static_cast<size_t>(len));
  }
  return out;
}

bool SameSource(std::string_view a, bool aCaseSensitive, std::string_view b, bool bCaseSensitive) {
  // A single case-insensitive side is enough to fold both, so "Tea" and "tea" differ only when
  // both terms are case-sensitive.
  if (aCaseSensitive && bCaseSensitive) return a == b;
  return FoldCase(a) == FoldCase(b);
}

}  // namespace qel::product
