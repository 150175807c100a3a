/*
 * Checks a translated markup field in two stages and adds at most one flag. Markup that is not
 * valid or not safe is reported alone; otherwise its structure is compared with the source's, and
 * the flag gives the number of differences but describes just the first. An empty translation
 * skips the first stage and goes straight to the comparison.
 */
#include "quality/markup_check.hpp"

#include <fmt/format.h>

#include "product/markup_structure.hpp"
#include "product/safe_markup.hpp"
#include "product/xhtml.hpp"

namespace qel::quality {

void CheckMarkup(std::string_view field, std::string_view source, std::string_view target,
                 Flags& out) {
  if (!target.empty() && !(product::isValidXHTML(target) && product::isSafeMarkup(target))) {
    out.push_back(Flag{std::string(kCheckMarkup),
                       std::string(field),
                       "not well-formed or not safe markup; the save refuses it",
                       "markup_refused",
                       {}});
    return;
  }
  std::vector<product::StructureDifference> differences =
      product::CompareMarkupStructure(source, target);
  if (differences.empty()) return;
  const product::StructureDifference& first = differences.front();
  std::string where = first.element.empty() ? first.path : first.element + " at " + first.path;
  // A single difference is described directly; with three, the detail starts with "3 differences,
  // first".
  std::string detail = differences.size() == 1 ? fmt::format("{} {}", first.kind, where)
                                               : fmt::format("{} differences, first {} {}",
                                                             differences.size(), first.kind, where);
  out.push_back(Flag{std::string(kCheckMarkup),
                     std::string(field),
                     Shorten(detail, 160),
                     "structure_differs",
                     {{"differences", differences.size()}, {"path", Shorten(first.path, 120)}}});
}

}  // namespace qel::quality
