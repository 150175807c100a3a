/*
 * Walks the glossary once per field and adds one flag for each term that the source text uses and
 * the translation fails to honour, so a field can get several flags. Terms absent from the source
 * cost one lookup and are skipped.
 */
#include "quality/glossary_check.hpp"

#include <fmt/format.h>

namespace qel::quality {

void CheckGlossary(std::string_view field, const product::SearchText& sourceVisible,
                   const product::SearchText& targetVisible,
                   std::span<const product::GlossaryTerm> terms, Flags& out) {
  for (const product::GlossaryTerm& t : terms) {
    if (!sourceVisible.HasWord(t.source, t.caseSensitive)) continue;
    if (t.kind == product::kTermKeep) {
      if (targetVisible.HasAnywhere(t.source, t.caseSensitive)) continue;
      out.push_back(Flag{std::string(kCheckGlossary),
                         std::string(field),
                         fmt::format("\"{}\" must stay as written", Shorten(t.source)),
                         "term_not_kept",
                         {{"term", Shorten(t.source)}}});
    } else {
      // Every kind other than kTermKeep lands here. The term's own case setting governs this
      // search as well as the one in the source.
      if (targetVisible.HasAtWordStart(t.target, t.caseSensitive)) continue;
      out.push_back(Flag{
          std::string(kCheckGlossary),
          std::string(field),
          fmt::format("\"{}\" must be translated as \"{}\"", Shorten(t.source), Shorten(t.target)),
          "term_not_translated",
          {{"term", Shorten(t.source)}, {"target", Shorten(t.target)}}});
    }
  }
}

}  // namespace qel::quality
