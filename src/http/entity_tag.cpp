#include "http/entity_tag.hpp"

#include <vector>

namespace qel::http {
namespace {

struct EntityTag {
  bool weak = false;
  std::string_view opaque;  // with its quotes
};

bool isOptionalSpace(char c) { return c == ' ' || c == '\t'; }

// etagc: '!' and '#'..'~' and obs-text; anything else (a quote, a control) ends or breaks it.
bool isTagChar(unsigned char c) { return c == 0x21 || (c >= 0x23 && c != 0x7F); }

void skipSpace(std::string_view s, size_t& i) {
  while (i < s.size() && isOptionalSpace(s[i])) ++i;
}

// The comma-separated list (empty elements allowed, as in every HTTP list); nullopt when a
// member is not an entity tag.
std::optional<std::vector<EntityTag>> parseList(std::string_view s) {
  std::vector<EntityTag> tags;
  size_t i = 0;
  while (true) {
    skipSpace(s, i);
    if (i == s.size()) break;
    if (s[i] == ',') {
      ++i;
      continue;
    }
    EntityTag tag;
    if (s.substr(i).starts_with("W/")) {
      tag.weak = true;
      i += 2;
    }
    if (i == s.size() || s[i] != '"') return std::nullopt;
    size_t start = i++;
    while (i < s.size() && isTagChar(static_cast<unsigned char>(s[i]))) ++i;
    if (i == s.size() || s[i] != '"') return std::nullopt;
    tag.opaque = s.substr(start, ++i - start);
    tags.push_back(tag);
    skipSpace(s, i);
    if (i < s.size() && s[i] != ',') return std::nullopt;
  }
  return tags;
}

bool isStar(std::string_view header) {
  size_t i = 0;
  skipSpace(header, i);
  if (i == header.size() || header[i] != '*') return false;
  ++i;
  skipSpace(header, i);
  return i == header.size();
}

// `current` is a tag as this server writes it: strong, quoted.
bool names(std::string_view header, std::string_view current, bool strong) {
  auto tags = parseList(header);
  if (!tags) return false;
  for (const EntityTag& t : *tags) {
    if (strong && t.weak) continue;
    if (t.opaque == current) return true;
  }
  return false;
}

}  // namespace

bool IfMatchHolds(std::string_view header, std::optional<std::string_view> current) {
  if (!current) return false;
  if (isStar(header)) return true;
  return names(header, *current, /*strong=*/true);
}

bool IfNoneMatchNames(std::string_view header, std::optional<std::string_view> current) {
  if (!current) return false;
  if (isStar(header)) return true;
  return names(header, *current, /*strong=*/false);
}

}  // namespace qel::http
