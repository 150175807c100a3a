// A glossary term and where it occurs in a text. Texts are compared as code points, folded
// (Unicode simple case folding) when the term is not case-sensitive. A source term occurs
// only as a whole word, so "Tea" does not occur in "Steam"; in a translation a kept term counts
// wherever it stands verbatim, also inside a compound word ("Lego" in "Legosteine"), and a
// required target term wherever a word starts with it, so inflected and compound forms count.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>

namespace qel::product {

struct GlossaryTerm {
  std::uint64_t id = 0;
  std::string source;
  std::string target;
  std::string kind;  // "translate" or "keep"
  bool caseSensitive = true;
  std::string note;
};

inline constexpr std::string_view kTermTranslate = "translate";
inline constexpr std::string_view kTermKeep = "keep";

// A text decoded once (as written and folded) for looking up many terms in it.
class SearchText {
 public:
  explicit SearchText(std::string_view text);
  // `term` as a whole word (no letter, digit or combining mark right before or after it).
  bool HasWord(std::string_view term, bool caseSensitive) const;
  // `term` anywhere.
  bool HasAnywhere(std::string_view term, bool caseSensitive) const;
  // `term` at the start of a word.
  bool HasAtWordStart(std::string_view term, bool caseSensitive) const;

 private:
  enum class Edge { kNone, kStart, kBoth };
  bool find(std::string_view term, bool caseSensitive, Edge edge) const;

  std::u32string written_;
  std::u32string folded_;
  // Every word of the text, as written and folded: a term is looked for only in a text that has
  // its first word, so a large glossary costs a lookup per term, not a scan.
  std::unordered_set<std::u32string> writtenWords_;
  std::unordered_set<std::u32string> foldedWords_;
};

// The text case-folded as the case-insensitive comparisons fold it.
std::string FoldCase(std::string_view text);
// Two sources are the same term when equal under the rule of either: folded when either term
// is case-insensitive, as written when both are case-sensitive.
bool SameSource(std::string_view a, bool aCaseSensitive, std::string_view b, bool bCaseSensitive);

}  // namespace qel::product
