/*
 * Builds the text in one pass over the template, handing the parameters out from left to right.
 * Each verb other than "%%" takes the next parameter through appendVerb; a mismatch, a missing
 * parameter or a left-over one becomes a visible marker in the result.
 */
#include "i18n/format.hpp"

#include <fmt/format.h>

namespace qel::i18n {

namespace {

std::string plain(const FormatArg& a) {
  return std::visit(
      [](const auto& v) -> std::string {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, std::string>) {
          return v;
        } else if constexpr (std::is_same_v<V, bool>) {
          return v ? "true" : "false";
        } else {
          return fmt::format("{}", v);
        }
      },
      a);
}

bool isInteger(const FormatArg& a) {
  return std::holds_alternative<std::int64_t>(a) || std::holds_alternative<std::uint64_t>(a);
}

void appendVerb(std::string& out, char verb, const FormatArg& a) {
  switch (verb) {
    case 's':
    case 'v':
      out += plain(a);
      return;
    case 'd':
      if (isInteger(a)) {
        out += plain(a);
      } else {
        // A parameter of the wrong type still shows its value: "abc" for %d gives "%!d(abc)".
        out += fmt::format("%!d({})", plain(a));
      }
      return;
    case 'q':
      if (const auto* s = std::get_if<std::string>(&a)) {
        // The debug form of fmt adds the double quotes and escapes quotes and control characters
        // inside the string.
        out += fmt::format("{:?}", *s);
      } else {
        out += fmt::format("%!q({})", plain(a));
      }
      return;
    default:
      out += fmt::format("%!{}({})", verb, plain(a));
  }
}

}  // namespace

std::string Format(std::string_view text, std::span<const FormatArg> params) {
  std::string out;
  out.reserve(text.size());
  size_t next = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char ch = text[i];
    if (ch != '%') {
      out += ch;
      continue;
    }
    if (i + 1 == text.size()) {
      out += "%!(NOVERB)";
      break;
    }
    // A verb is exactly one byte, with no width or precision: "%5d" takes '5' as an unknown verb,
    // uses up a parameter and leaves the 'd' as text.
    char verb = text[++i];
    if (verb == '%') {
      out += '%';
    } else if (next < params.size()) {
      appendVerb(out, verb, params[next++]);
    } else {
      out += fmt::format("%!{}(MISSING)", verb);
    }
  }
  // "%s" with a, b and c ends as "a%!(EXTRA b, c)".
  if (next < params.size()) {
    out += "%!(EXTRA ";
    for (size_t i = next; i < params.size(); ++i) {
      if (i > next) out += ", ";
      out += plain(params[i]);
    }
    out += ')';
  }
  return out;
}

}  // namespace qel::i18n
