/*
 * Turns untrusted values into HTML text or attribute content by appending to one growing buffer.
 * Plain values are only escaped; link values first pass CheckLink, which may swap them for a fixed
 * inert address, and are then escaped too.
 */
#include "mail/html_writer.hpp"

#include <array>

#include "core/text.hpp"

namespace qel::mail {
namespace {

void appendEscaped(std::string& out, std::string_view text) {
  // One pass over the input, so the ampersand that begins a replacement is not escaped a second
  // time. Bytes of UTF-8 characters pass through unchanged.
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '\'':
        out += "&#39;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&#34;";
        break;
      default:
        out += c;
    }
  }
}

constexpr std::array<std::string_view, 6> kAllowedSchemes = {"http", "https", "mailto",
                                                             "tel",  "ftp",   "ftps"};

}  // namespace

std::string EscapeHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  appendEscaped(out, text);
  return out;
}

// The result views either the argument or a constant, so the caller's string must outlive it.
std::string_view CheckLink(std::string_view value) {
  size_t colon = value.find(':');
  if (colon == std::string_view::npos) return value;
  std::string_view scheme = value.substr(0, colon);
  // A "/" before the first ":" makes the value a relative path, not a scheme.
  if (scheme.find('/') != std::string_view::npos) return value;
  // Schemes ignore case: "HTTPS:x" passes as "https", while ":x" has an empty scheme and is
  // refused.
  std::string lower = ToLower(scheme);
  for (std::string_view allowed : kAllowedSchemes) {
    if (lower == allowed) return value;
  }
  return kInvalidLink;
}

void HtmlWriter::text(std::string_view value) { appendEscaped(out_, value); }

void HtmlWriter::link(std::string_view value) { appendEscaped(out_, CheckLink(value)); }

}  // namespace qel::mail
