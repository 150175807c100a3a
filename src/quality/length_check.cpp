/*
 * Measures a translated field against two separate limits, the length search results show and the
 * size of its column, and reports both in a single flag. The two tests run in that order and build
 * on the same flag: the second extends the detail, reason and values the first may have set.
 * Characters are counted with a per-thread ICU iterator, with code points as the fallback.
 */
#include "quality/length_check.hpp"

#include <fmt/format.h>
#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <memory>
#include <string>

#include "product/field_limits.hpp"

namespace qel::quality {
namespace {

struct CloseBreakIterator {
  void operator()(UBreakIterator* b) const { ubrk_close(b); }
};

// Opening an iterator loads its rules: one per thread, reused.
UBreakIterator* characterBreaks() {
  // The initialiser runs once per thread. If ICU cannot open the iterator, the null result is kept
  // too, so that thread counts code points from then on instead of retrying.
  thread_local std::unique_ptr<UBreakIterator, CloseBreakIterator> breaks = [] {
    UErrorCode status = U_ZERO_ERROR;
    UBreakIterator* b = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
    return std::unique_ptr<UBreakIterator, CloseBreakIterator>(U_SUCCESS(status) ? b : nullptr);
  }();
  return breaks.get();
}

}  // namespace

size_t CountGraphemes(std::string_view text) {
  UBreakIterator* breaks = characterBreaks();
  if (text.empty()) return 0;
  if (breaks == nullptr) return product::CountCodePoints(text);
  UErrorCode status = U_ZERO_ERROR;
  UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  ubrk_setUText(breaks, ut, &status);
  size_t count = 0;
  if (U_SUCCESS(status)) {
    // ubrk_first stands at offset 0 and is not counted; each later boundary ends one cluster, so
    // "e" plus a combining accent adds 1.
    ubrk_first(breaks);
    while (ubrk_next(breaks) != UBRK_DONE) ++count;
  } else {
    count = product::CountCodePoints(text);
  }
  utext_close(ut);
  return count;
}

void CheckLength(std::string_view field, std::string_view target, Flags& out) {
  Flag flag{std::string(kCheckLength), std::string(field), "", "", {}};
  std::string& detail = flag.detail;
  size_t shown = field == "meta_title"         ? kMetaTitleShown
                 : field == "meta_description" ? kMetaDescriptionShown
                                               : 0;
  if (shown > 0) {
    size_t characters = CountGraphemes(target);
    if (characters > shown) {
      detail = fmt::format("{} characters; search results show about {}", characters, shown);
      flag.reason = "over_search_length";
      flag.values = {{"characters", characters}, {"shown", shown}};
    }
  }
  if (const product::ColumnLimit* limit = product::FindColumnLimit(field)) {
    size_t used = limit->inBytes ? target.size() : product::CountCodePoints(target);
    // Integer form of "at least 95 %": with a limit of 255, 243 is flagged (24300 >= 24225) and
    // 242 is not (24200).
    if (used * 100 >= limit->max * 95) {
      if (!detail.empty()) detail += "; ";
      detail += fmt::format("{} of the column's {} {}", used, limit->max,
                            limit->inBytes ? "bytes" : "characters");
      flag.reason =
          flag.reason.empty() ? "near_column_limit" : "over_search_length_near_column_limit";
      flag.values.emplace("used", used);
      flag.values.emplace("limit", limit->max);
      flag.values.emplace("unit", limit->inBytes ? "bytes" : "characters");
    }
  }
  // An empty reason means neither limit was reached.
  if (!flag.reason.empty()) out.push_back(std::move(flag));
}

}  // namespace qel::quality
