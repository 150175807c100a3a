/*
 * Finds translated fields that are empty, identical to their source or cut off before the end.
 * Each check adds at most one flag, and CheckEmpty also returns whether it did, so that the caller
 * can skip the rest for that field. CheckTruncated uses OpenAtEnd for the markup and EndsSentence
 * for the words, and flags such an ending only when the source does not end the same way.
 */
#include "quality/completeness_check.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <vector>

#include "core/text.hpp"
#include "product/field_limits.hpp"
#include "product/visible_text.hpp"

namespace qel::quality {
namespace {

constexpr std::array<std::string_view, 14> kVoidElements = {
    "area",  "base", "br",   "col",   "embed",  "hr",    "img",
    "input", "link", "meta", "param", "source", "track", "wbr"};

// Spaces of every kind a text may end in, ASCII and the no-break space.
std::string_view trimEnd(std::string_view s) {
  // Loops because the kinds may alternate; the no-break space is two bytes in UTF-8 and must go as
  // a pair.
  while (true) {
    if (!s.empty() &&
        (s.back() == ' ' || s.back() == '\n' || s.back() == '\r' || s.back() == '\t')) {
      s.remove_suffix(1);
    } else if (s.ends_with("\xC2\xA0")) {
      s.remove_suffix(2);
    } else {
      return s;
    }
  }
}

bool blank(std::string_view visible) {
  // The second trim makes a text of nothing but no-break spaces count as blank, as in
  // "<p>&nbsp;</p>".
  std::string_view t = trimEnd(TrimSpace(visible));
  return t.empty();
}

}  // namespace

std::string OpenAtEnd(std::string_view markup) {
  std::vector<std::string> open;
  bool cut = false;
  product::ScanMarkup(
      markup, [](std::string_view) {},
      [&](const product::MarkupTag& tag) {
        if (!tag.complete) {
          cut = true;
          return;
        }
        // Void elements such as <br> need no end tag, so keeping them on the stack would make a
        // finished text look open.
        if (tag.name.empty() || tag.selfClosing ||
            std::find(kVoidElements.begin(), kVoidElements.end(), tag.name) !=
                kVoidElements.end()) {
          return;
        }
        if (!tag.closing) {
          open.push_back(tag.name);
          return;
        }
        auto it = std::find(open.rbegin(), open.rend(), tag.name);
        // The base of the next reverse iterator points at the matched element itself. With p, b, i
        // open, </b> removes b and i and leaves p; an end tag with no open partner changes
        // nothing.
        if (it != open.rend()) open.erase(std::next(it).base(), open.end());
      });
  // "<" cannot be an element name, so callers can tell a cut tag from an open element.
  if (cut) return "<";
  return open.empty() ? "" : open.back();
}

bool EndsSentence(std::string_view visible) {
  static constexpr std::string_view kClosers[] = {
      "\"", "'", ")", "]", "\xC2\xBB", "\xE2\x80\x9D", "\xE2\x80\x99", "\xC2\xAB", "\xE2\x80\x9C"};
  static constexpr std::string_view kMarks[] = {".",
                                                "!",
                                                "?",
                                                "\xE2\x80\xA6",
                                                "\xE3\x80\x82",
                                                "\xEF\xBC\x81",
                                                "\xEF\xBC\x9F",
                                                "\xD8\x9F",
                                                "\xE0\xA5\xA4"};
  std::string_view t = trimEnd(visible);
  // Closers may be nested, so passes repeat until one strips nothing: Done.") loses the bracket,
  // then the quote, and ends in its full stop.
  bool stripped = true;
  while (stripped) {
    stripped = false;
    for (std::string_view c : kClosers) {
      if (t.ends_with(c)) {
        t.remove_suffix(c.size());
        t = trimEnd(t);
        stripped = true;
      }
    }
  }
  return std::any_of(std::begin(kMarks), std::end(kMarks),
                     [&](std::string_view m) { return t.ends_with(m); });
}

bool CheckEmpty(std::string_view field, std::string_view sourceVisible,
                std::string_view targetVisible, Flags& out) {
  // When both sides are blank there is nothing to flag, and the false lets the other checks run.
  if (!blank(targetVisible) || blank(sourceVisible)) return false;
  out.push_back(Flag{std::string(kCheckEmpty),
                     std::string(field),
                     "empty; the source has text",
                     "empty_where_source_has_text",
                     {}});
  return true;
}

void CheckUntranslated(std::string_view field, std::string_view source, std::string_view target,
                       std::string_view sourceVisible, Flags& out) {
  // Compares the stored markup, so the same words in different tags do not count as identical; the
  // length below is that of the visible words.
  if (TrimSpace(source) != TrimSpace(target)) return;
  size_t characters = product::CountCodePoints(TrimSpace(sourceVisible));
  // A short text, such as a model name, may rightly be the same in both languages.
  if (characters <= kUntranslatedMin) return;
  out.push_back(Flag{std::string(kCheckUntranslated),
                     std::string(field),
                     fmt::format("identical to the source ({} characters)", characters),
                     "identical_to_source",
                     {{"characters", characters}}});
}

void CheckTruncated(std::string_view field, std::string_view source, std::string_view target,
                    std::string_view sourceVisible, std::string_view targetVisible, Flags& out) {
  size_t sourceLength = product::CountCodePoints(TrimSpace(sourceVisible));
  if (sourceLength <= kTruncationMin) return;
  size_t targetLength = product::CountCodePoints(TrimSpace(targetVisible));
  Flag flag{std::string(kCheckTruncated), std::string(field), "", "", {}};
  // Tests for under 40 percent in whole numbers: against 100 source characters, 39 is flagged (390
  // < 400) and 40 is not. The branches run from length to markup to sentence, and only the first
  // that applies is reported.
  if (targetLength * 10 < sourceLength * 4) {
    flag.detail = fmt::format("{} characters against the source's {}", targetLength, sourceLength);
    flag.reason = "much_shorter";
    flag.values = {{"characters", targetLength}, {"source_characters", sourceLength}};
  } else if (std::string open = OpenAtEnd(target); !open.empty() && OpenAtEnd(source).empty()) {
    if (open == "<") {
      flag.detail = "ends inside a tag";
      flag.reason = "ends_inside_tag";
    } else {
      flag.detail = fmt::format("ends inside <{}>", open);
      flag.reason = "ends_inside_element";
      flag.values = {{"element", Shorten(open)}};
    }
  } else if (EndsSentence(sourceVisible) && !EndsSentence(targetVisible)) {
    flag.detail = "ends in the middle of a sentence";
    flag.reason = "ends_mid_sentence";
  }
  // The reason stays empty when no branch applied, which means there is nothing to report.
  if (!flag.reason.empty()) out.push_back(std::move(flag));
}

}  // namespace qel::quality
