#include "product/style_rule.hpp"

#include <algorithm>
#include <iterator>
#include <string>

#include "core/text.hpp"

namespace qel::product {
namespace {

// position, opacity, z-index, transform, filter, display, visibility, float, clip, inset,
// overflow, content and background(-image) are missing on purpose: each can move content out of
// its box, over other content, or out of sight.
constexpr std::string_view kAllowedProperties[] = {
    "color", "background-color",
    "font", "font-family", "font-size", "font-style", "font-weight", "font-variant",
    "text-align", "text-decoration", "text-decoration-line", "text-decoration-color",
    "text-decoration-style", "text-transform", "text-indent", "line-height", "letter-spacing",
    "word-spacing", "white-space", "word-break", "overflow-wrap", "vertical-align",
    "margin", "margin-top", "margin-right", "margin-bottom", "margin-left",
    "padding", "padding-top", "padding-right", "padding-bottom", "padding-left",
    "border", "border-top", "border-right", "border-bottom", "border-left",
    "border-width", "border-style", "border-color", "border-radius", "border-collapse",
    "border-spacing", "border-top-width", "border-right-width", "border-bottom-width",
    "border-left-width", "border-top-color", "border-right-color", "border-bottom-color",
    "border-left-color",
    "width", "height", "min-width", "min-height", "max-width", "max-height",
    "list-style", "list-style-type", "list-style-position",
    "text-align-last", "caption-side",
};
constexpr std::string_view kLengthUnits[] = {"",   "px", "em", "rem", "%",  "pt",
                                                           "pc", "cm", "mm", "ex",  "ch"};
constexpr std::string_view kFunctions[] = {"rgb", "hsl"};

template <size_t N>
bool contains(const std::string_view (&list)[N], std::string_view s) {
  return std::find(std::begin(list), std::end(list), s) != std::end(list);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A number with its unit: "12px", "1.5", "50%". Signs are refused: a negative margin or indent
// pulls content out of its box.
bool isNumberToken(std::string_view t) {
  size_t i = 0;
  while (i < t.size() && (isDigit(t[i]) || t[i] == '.')) ++i;
  if (i == 0) return false;
  return contains(kLengthUnits, ToLower(t.substr(i)));
}

bool isKeywordToken(std::string_view t) {
  if (t.empty() || !(isLetter(t[0]) || t[0] == '-')) return false;
  if (t.size() > 1 && t[0] == '-' && (isDigit(t[1]) || t[1] == '.')) return false;
  if (!std::all_of(t.begin(), t.end(), [](char c) { return isLetter(c) || isDigit(c) || c == '-'; })) {
    return false;
  }
  return ToLower(t) != "transparent";
}

bool isHexColour(std::string_view t) {
  if (t.size() < 4 || t.size() > 9 || t[0] != '#') return false;
  return std::all_of(t.begin() + 1, t.end(), isHex);
}

// A quoted font name: any character but the quote itself, a backslash or a line break.
bool isStringToken(std::string_view t) {
  if (t.size() < 2 || (t[0] != '"' && t[0] != '\'') || t.back() != t[0]) return false;
  std::string_view inner = t.substr(1, t.size() - 2);
  return inner.find_first_of("\"'\\\n\r\f") == std::string_view::npos;
}

// rgb(…) and hsl(…) with numbers and commas inside; anything else written as name( is refused.
bool isFunctionToken(std::string_view t) {
  size_t open = t.find('(');
  if (open == std::string_view::npos || t.back() != ')') return false;
  if (!contains(kFunctions, ToLower(t.substr(0, open)))) return false;
  std::string_view args = t.substr(open + 1, t.size() - open - 2);
  for (std::string_view rest = args; !rest.empty();) {
    size_t comma = rest.find(',');
    std::string_view arg = TrimSpace(rest.substr(0, comma));
    // Inside, only numbers: an alpha after "/" or a fourth argument could make text invisible.
    if (!isNumberToken(arg) && !(arg.ends_with("deg") && isNumberToken(arg.substr(0, arg.size() - 3)))) {
      return false;
    }
    if (comma == std::string_view::npos) break;
    rest = rest.substr(comma + 1);
  }
  return std::count(args.begin(), args.end(), ',') == 2;
}

bool isSeparator(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ','; }

// The value, split at spaces and commas (not inside parentheses or quotes); "/" separates the
// font size from the line height in the font shorthand.
bool isAllowedValue(std::string_view value) {
  if (TrimSpace(value).empty()) return false;
  size_t i = 0;
  while (i < value.size()) {
    if (isSeparator(value[i]) || value[i] == '/') {
      ++i;
      continue;
    }
    size_t start = i;
    if (value[i] == '"' || value[i] == '\'') {
      size_t close = value.find(value[i], i + 1);
      if (close == std::string_view::npos) return false;
      i = close + 1;
    } else {
      while (i < value.size() && !isSeparator(value[i]) && value[i] != '/' && value[i] != '(') ++i;
      if (i < value.size() && value[i] == '(') {
        size_t close = value.find(')', i);
        if (close == std::string_view::npos) return false;
        i = close + 1;
      }
    }
    std::string_view token = value.substr(start, i - start);
    if (!(isNumberToken(token) || isKeywordToken(token) || isHexColour(token) ||
          isStringToken(token) || isFunctionToken(token))) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool isAllowedStyle(std::string_view declarations) {
  // Escapes and comments could spell any of the refused names in a way this reading misses;
  // "@" and "!" start @import and !important; braces and "<" belong to no declaration.
  if (declarations.find_first_of("\\@!{}<>") != std::string_view::npos) return false;
  std::string lower = ToLower(declarations);
  for (std::string_view refused : {"/*", "url(", "expression(", "var(", "@import", "!important"}) {
    if (lower.find(refused) != std::string::npos) return false;
  }
  for (std::string_view rest = declarations; !rest.empty();) {
    size_t semicolon = rest.find(';');
    std::string_view declaration = TrimSpace(rest.substr(0, semicolon));
    rest = semicolon == std::string_view::npos ? std::string_view() : rest.substr(semicolon + 1);
    if (declaration.empty()) continue;
    size_t colon = declaration.find(':');
    if (colon == std::string_view::npos) return false;
    std::string property = ToLower(TrimSpace(declaration.substr(0, colon)));
    if (!contains(kAllowedProperties, property)) return false;
    if (!isAllowedValue(declaration.substr(colon + 1))) return false;
  }
  return true;
}

}  // namespace qel::product
