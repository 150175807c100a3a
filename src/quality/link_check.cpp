/*
 * Compares where the anchors of a source and its translation lead. Links are pulled out of the
 * markup with references decoded, brought to a comparable form, then sorted and compared as whole
 * lists. The comparable form serves only that test: a flag shows the decoded links in document
 * order, so a person can find them in the text.
 */
#include "quality/link_check.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "core/text.hpp"
#include "product/visible_text.hpp"

namespace qel::quality {
namespace {

bool isSpace(char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r'; }

// The value of attribute `name` among the attributes as written, or nullopt.
std::optional<std::string_view> attribute(std::string_view attrs, std::string_view name) {
  // Each round reads one name and, after an optional "=", its quoted or bare value. For class="x"
  // href='/a' the first round passes over class and the second returns /a. A name without "=" has
  // an empty value, and the first match wins.
  size_t i = 0;
  while (i < attrs.size()) {
    while (i < attrs.size() && isSpace(attrs[i])) ++i;
    size_t start = i;
    while (i < attrs.size() && !isSpace(attrs[i]) && attrs[i] != '=') ++i;
    std::string_view key = attrs.substr(start, i - start);
    while (i < attrs.size() && isSpace(attrs[i])) ++i;
    std::string_view value;
    if (i < attrs.size() && attrs[i] == '=') {
      ++i;
      while (i < attrs.size() && isSpace(attrs[i])) ++i;
      if (i < attrs.size() && (attrs[i] == '"' || attrs[i] == '\'')) {
        char quote = attrs[i++];
        size_t end = attrs.find(quote, i);
        // An unclosed quote takes the rest of the attributes as its value; the min below then
        // keeps i from passing the end.
        if (end == std::string_view::npos) end = attrs.size();
        value = attrs.substr(i, end - i);
        i = std::min(end + 1, attrs.size());
      } else {
        size_t vs = i;
        while (i < attrs.size() && !isSpace(attrs[i])) ++i;
        value = attrs.substr(vs, i - vs);
      }
    }
    if (key.empty()) {
      ++i;
      continue;
    }
    if (EqualsIgnoreCase(key, name)) return value;
  }
  return std::nullopt;
}

std::string listed(const std::vector<std::string>& links) {
  if (links.empty()) return "none";
  return Shorten(fmt::format("{}", fmt::join(links, " ")), 200);
}

}  // namespace

std::vector<std::string> LinkTargets(std::string_view markup) {
  std::vector<std::string> out;
  product::ScanMarkup(
      markup, [](std::string_view) {},
      [&](const product::MarkupTag& tag) {
        if (tag.name != "a" || tag.closing) return;
        if (auto href = attribute(tag.attributes, "href")) {
          out.push_back(product::DecodeReferences(*href));
        }
      });
  return out;
}

std::string ComparableLink(std::string_view href) {
  std::string_view link = TrimSpace(href);
  // The fragment is split off first, so a "?" inside it is not taken for a query and its text is
  // not sorted. "/p?b=2&a=1#top" becomes link "/p?b=2&a=1" and fragment "#top", and in the end
  // "/p?a=1&b=2#top".
  size_t hash = link.find('#');
  std::string_view fragment = hash == std::string_view::npos ? "" : link.substr(hash);
  link = link.substr(0, std::min(hash, link.size()));
  size_t question = link.find('?');
  if (question == std::string_view::npos) return std::string(link) + std::string(fragment);
  std::vector<std::string_view> params;
  std::string_view query = link.substr(question + 1);
  while (true) {
    size_t amp = query.find('&');
    // Without a further "&", amp is npos and substr takes the whole remainder, so the last
    // parameter is stored before the loop ends.
    params.push_back(query.substr(0, amp));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  std::sort(params.begin(), params.end());
  return fmt::format("{}?{}{}", link.substr(0, question), fmt::join(params, "&"), fragment);
}

void CheckLinks(std::string_view field, std::string_view source, std::string_view target,
                Flags& out) {
  std::vector<std::string> a = LinkTargets(source);
  std::vector<std::string> b = LinkTargets(target);
  std::vector<std::string> ca;
  std::vector<std::string> cb;
  for (const std::string& l : a) ca.push_back(ComparableLink(l));
  for (const std::string& l : b) cb.push_back(ComparableLink(l));
  // Sorting lets a translation move its links around, while repeats still count: a link used twice
  // in the source and once in the translation is flagged.
  std::sort(ca.begin(), ca.end());
  std::sort(cb.begin(), cb.end());
  if (ca == cb) return;
  out.push_back(Flag{std::string(kCheckLinks),
                     std::string(field),
                     fmt::format("source {}; translation {}", listed(a), listed(b)),
                     "links_differ",
                     {{"source", ListedValues(a)}, {"translation", ListedValues(b)}}});
}

}  // namespace qel::quality
