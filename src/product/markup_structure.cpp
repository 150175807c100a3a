/*
 * Compares two markup texts by structure. A Scanner turns each text into a list of elements, a
 * list of start and end tags and a list of character references. A longest common subsequence then
 * pairs what both sides share: paired start tags have their attributes compared, and what stays
 * unpaired is reported as moved, missing, added or changed. The results go into one list, elements
 * and attributes before references, which the ToJson functions write out.
 */
#include "product/markup_structure.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <utility>

#include "product/product_description_service.hpp"
#include "product/writable_texts.hpp"
#include "product/xhtml.hpp"

namespace qel::product {
namespace {

using Attributes = std::vector<std::pair<std::string, std::string>>;

struct Element {
  std::string name;
  std::string path;
  Attributes attributes;
};

// A start or end tag in document order; an empty-element tag is a start and an end.
struct Tag {
  bool start = true;
  // A view into the scanned text, so that text must outlive the Structure.
  std::string_view name;
  size_t element = 0;  // index into Structure::elements (starts only)
};

struct Structure {
  std::vector<Element> elements;
  std::vector<Tag> tags;
  std::vector<std::string> references;  // "&#160;", "&amp;" ... outside tags
};

// Longest references worth reading; anything longer is text.
constexpr size_t kMaxReference = 32;
// The common-subsequence table of the part between the equal start and end stays this small.
constexpr size_t kMaxTableCells = 1 << 20;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool endsName(char c) { return isSpace(c) || c == '/' || c == '>' || c == '=' || c == '<'; }

bool translatedAttribute(std::string_view name) { return name == "alt" || name == "title"; }

// A lenient scan: what cannot be read as markup is text, so a broken proposal still has a
// structure to compare.
class Scanner {
 public:
  explicit Scanner(std::string_view s) : s_(s) {}

  Structure run() {
    while (pos_ < s_.size()) {
      if (s_[pos_] == '<') {
        readMarkup();
      } else if (s_[pos_] == '&') {
        readReference();
      } else {
        ++pos_;
      }
    }
    // Moves the result out, so a Scanner is good for one run.
    return std::move(out_);
  }

 private:
  bool at(std::string_view lit) const { return s_.substr(pos_).starts_with(lit); }

  // Without the closing mark the rest of the text is consumed, which ends the scan.
  void skipPast(std::string_view end) {
    size_t found = s_.find(end, pos_);
    pos_ = found == std::string_view::npos ? s_.size() : found + end.size();
  }

  std::string_view readName() {
    size_t start = pos_;
    while (pos_ < s_.size() && !endsName(s_[pos_])) ++pos_;
    return s_.substr(start, pos_ - start);
  }

  void skipSpace() {
    while (pos_ < s_.size() && isSpace(s_[pos_])) ++pos_;
  }

  void readMarkup() {
    // The longer openings are tested before "<!", which is a prefix of two of them: a comment or
    // CDATA section may hold a '>' that would otherwise end it too early.
    if (at("<!--")) return skipPast("-->");
    if (at("<![CDATA[")) return skipPast("]]>");
    if (at("<?")) return skipPast("?>");
    if (at("<!")) return skipPast(">");
    size_t start = pos_++;
    bool end = pos_ < s_.size() && s_[pos_] == '/';
    if (end) ++pos_;
    std::string_view name = readName();
    if (name.empty()) {
      // Stepping back to just after the '<' lets a '&' or a tag that follows be read in its own
      // right.
      pos_ = start + 1;  // a lone '<' is text
      return;
    }
    if (end) {
      skipPast(">");
      closeElement(name);
      return;
    }
    Attributes attributes = readAttributes();
    // The attribute scan stops at a '/' outside a value, so "<br/>" and "<br />" both arrive here
    // with it and yield a start and an end tag.
    bool empty = pos_ < s_.size() && s_[pos_] == '/';
    skipPast(">");
    openElement(name, std::move(attributes));
    if (empty) closeElement(name);
  }

  Attributes readAttributes() {
    Attributes attributes;
    while (true) {
      skipSpace();
      if (pos_ >= s_.size() || s_[pos_] == '>' || s_[pos_] == '/' || s_[pos_] == '<') break;
      std::string_view name = readName();
      if (name.empty()) {
        // Only '=' can give an empty name at this point, and without this step the loop would
        // stand still on it.
        ++pos_;  // a stray '=' or the like
        continue;
      }
      skipSpace();
      std::string value;
      if (pos_ < s_.size() && s_[pos_] == '=') {
        ++pos_;
        skipSpace();
        value = readAttributeValue();
      }
      // An attribute without a value is kept with an empty one, so "checked" and checked=""
      // compare as equal.
      attributes.emplace_back(std::string(name), std::move(value));
    }
    return attributes;
  }

  std::string readAttributeValue() {
    if (pos_ < s_.size() && (s_[pos_] == '"' || s_[pos_] == '\'')) {
      char quote = s_[pos_++];
      size_t end = s_.find(quote, pos_);
      // An unclosed quote takes the rest of the text as the value; the min below then keeps pos_
      // from passing the end.
      if (end == std::string_view::npos) end = s_.size();
      std::string value(s_.substr(pos_, end - pos_));
      pos_ = std::min(end + 1, s_.size());
      return value;
    }
    size_t start = pos_;
    while (pos_ < s_.size() && !isSpace(s_[pos_]) && s_[pos_] != '>') ++pos_;
    return std::string(s_.substr(start, pos_ - start));
  }

  void readReference() {
    size_t end = s_.find(';', pos_);
    // The distance is measured from '&' to ';', so a bare '&' with no near ';' is text, and the
    // scan goes on with the next character.
    if (end == std::string_view::npos || end - pos_ > kMaxReference) {
      ++pos_;
      return;
    }
    std::string_view ref = s_.substr(pos_, end + 1 - pos_);
    // Keeps prose such as "salt & pepper;" from being read as a reference: the space rules it out.
    if (std::any_of(ref.begin(), ref.end(), [](char c) { return isSpace(c) || c == '<'; })) {
      ++pos_;
      return;
    }
    out_.references.emplace_back(ref);
    pos_ = end + 1;
  }

  void openElement(std::string_view name, Attributes attributes) {
    // Siblings are numbered per name within their parent: in "<p/><b/><p><a/></p>" the last p is
    // "p[2]" and its a is "p[2]/a[1]". The count must be used before open_ grows below, since
    // growth may move the entry that holds it.
    int& seen = open_.empty() ? topCounts_[std::string(name)]
                              : open_.back().childCounts[std::string(name)];
    ++seen;
    std::string path = open_.empty() ? std::string() : open_.back().path + "/";
    path += std::string(name) + "[" + std::to_string(seen) + "]";
    // The path is copied here because the open entry takes the original by move afterwards.
    out_.elements.push_back({std::string(name), path, std::move(attributes)});
    out_.tags.push_back({true, name, out_.elements.size() - 1});
    open_.push_back({std::string(name), std::move(path), {}});
  }

  // Closes up to the innermost open element of that name; an end tag nothing opened is kept
  // as a tag but closes nothing.
  void closeElement(std::string_view name) {
    out_.tags.push_back({false, name, 0});
    for (size_t i = open_.size(); i-- > 0;) {
      if (open_[i].name == name) {
        // Drops the match and all that was opened inside it: in "<p><b></p>" the end of p closes b
        // as well. An element left open, such as "<br>", is the parent of what follows until an
        // outer end tag closes it.
        open_.resize(i);
        return;
      }
    }
  }

  struct Open {
    std::string name;
    std::string path;
    std::map<std::string, int> childCounts;
  };

  std::string_view s_;
  size_t pos_ = 0;
  Structure out_;
  std::vector<Open> open_;
  std::map<std::string, int> topCounts_;
};

// Index pairs of a longest common subsequence of a and b under `same`.
template <class T>
std::vector<std::pair<size_t, size_t>> commonSubsequence(
    const std::vector<T>& a, const std::vector<T>& b,
    const std::function<bool(const T&, const T&)>& same) {
  std::vector<std::pair<size_t, size_t>> pairs;
  size_t head = 0;
  // Pairing the equal start and end first leaves only the differing middle for the table, whose
  // cost is the product of both lengths.
  while (head < a.size() && head < b.size() && same(a[head], b[head])) {
    pairs.emplace_back(head, head);
    ++head;
  }
  size_t tail = 0;
  // The bounds leave out the head, so no item is paired twice: for "x x" against "x" the head
  // takes one pair and the tail none.
  while (tail < a.size() - head && tail < b.size() - head &&
         same(a[a.size() - 1 - tail], b[b.size() - 1 - tail])) {
    ++tail;
  }
  size_t n = a.size() - head - tail;
  size_t m = b.size() - head - tail;
  // A middle of 1023 by 1023 items needs 1024 * 1024 cells and just fits. Beyond the limit the
  // middle gives no pairs at all. The limit also keeps lengths within 16 bits, as the shorter side
  // has at most 1023 items.
  if (n > 0 && m > 0 && (n + 1) * (m + 1) <= kMaxTableCells) {
    // len[i][j]: the longest common subsequence of the middle parts from i and from j.
    std::vector<std::uint16_t> len((n + 1) * (m + 1), 0);
    auto at = [&](size_t i, size_t j) -> std::uint16_t& { return len[i * (m + 1) + j]; };
    // Filled from the end, because a cell needs its neighbours at i + 1 and j + 1; the extra last
    // row and column stay 0 as the base.
    for (size_t i = n; i-- > 0;) {
      for (size_t j = m; j-- > 0;) {
        at(i, j) = same(a[head + i], b[head + j])
                       ? static_cast<std::uint16_t>(at(i + 1, j + 1) + 1)
                       : std::max(at(i + 1, j), at(i, j + 1));
      }
    }
    for (size_t i = 0, j = 0; i < n && j < m;) {
      if (same(a[head + i], b[head + j])) {
        pairs.emplace_back(head + i++, head + j++);
      } else if (at(i + 1, j) >= at(i, j + 1)) {
        ++i;
      } else {
        ++j;
      }
    }
  }
  // Counts k down so that the tail pairs come out in ascending order, after those of the middle.
  for (size_t k = tail; k-- > 0;) pairs.emplace_back(a.size() - 1 - k, b.size() - 1 - k);
  return pairs;
}

StructureDifference elementDifference(std::string kind, const Element& e) {
  return {std::move(kind), e.name, e.path, {}, std::nullopt, std::nullopt};
}

void compareAttributes(const Element& s, const Element& p, std::vector<StructureDifference>& out) {
  auto find = [](const Attributes& list, std::string_view name) -> const std::string* {
    for (const auto& [n, v] : list) {
      if (n == name) return &v;
    }
    return nullptr;
  };
  // A name repeated in one tag (malformed) counts once, with its first value, on both sides.
  auto repeated = [](const Attributes& list, size_t i) {
    for (size_t j = 0; j < i; ++j) {
      if (list[j].first == list[i].first) return true;
    }
    return false;
  };
  // Walks the source's attributes for dropped and changed ones; the second loop finds those only
  // the proposal has. Lookup is by name, so a different attribute order is no difference.
  for (size_t i = 0; i < s.attributes.size(); ++i) {
    const auto& [name, value] = s.attributes[i];
    if (translatedAttribute(name) || repeated(s.attributes, i)) continue;
    const std::string* other = find(p.attributes, name);
    if (!other) {
      out.push_back({"attribute_dropped", s.name, s.path, name, value, std::nullopt});
    } else if (*other != value) {
      out.push_back({"attribute_changed", s.name, s.path, name, value, *other});
    }
  }
  for (size_t i = 0; i < p.attributes.size(); ++i) {
    const auto& [name, value] = p.attributes[i];
    if (translatedAttribute(name) || repeated(p.attributes, i) || find(s.attributes, name)) {
      continue;
    }
    // The path is the source element's, although the value comes from the proposal.
    out.push_back({"attribute_added", s.name, s.path, name, std::nullopt, value});
  }
}

void compareElements(const Structure& s, const Structure& p,
                     std::vector<StructureDifference>& out) {
  // Tags pair by kind and name alone, so an element whose attributes differ still pairs and is
  // reported by attribute.
  auto pairs = commonSubsequence<Tag>(s.tags, p.tags, [](const Tag& x, const Tag& y) {
    return x.start == y.start && x.name == y.name;
  });
  std::vector<bool> keptSource(s.tags.size()), keptProposal(p.tags.size());
  for (auto [i, j] : pairs) {
    keptSource[i] = keptProposal[j] = true;
    // End tags carry no element; a paired start has a start on the other side too, so both indexes
    // are valid.
    if (s.tags[i].start) {
      compareAttributes(s.elements[s.tags[i].element], p.elements[p.tags[j].element], out);
    }
  }
  // An element that left one place and appears at another was moved, not lost.
  std::vector<const Element*> added;
  for (size_t j = 0; j < p.tags.size(); ++j) {
    if (!keptProposal[j] && p.tags[j].start) added.push_back(&p.elements[p.tags[j].element]);
  }
  for (size_t i = 0; i < s.tags.size(); ++i) {
    // Unpaired end tags report nothing, since only a start stands for an element.
    if (keptSource[i] || !s.tags[i].start) continue;
    const Element& e = s.elements[s.tags[i].element];
    // Takes the first unused added element of the same name. For "<b></b><i></i>" against
    // "<i></i><b></b>" the i pairs, and b is found here and reported once as reordered, with its
    // source path.
    auto moved = std::find_if(added.begin(), added.end(),
                              [&](const Element* a) { return a->name == e.name; });
    if (moved != added.end()) {
      out.push_back(elementDifference("element_reordered", e));
      // Erased so that one added element explains one lost one; what remains is reported as added.
      added.erase(moved);
    } else {
      out.push_back(elementDifference("element_missing", e));
    }
  }
  for (const Element* e : added) out.push_back(elementDifference("element_added", *e));
}

void compareReferences(const Structure& s, const Structure& p,
                       std::vector<StructureDifference>& out) {
  auto pairs = commonSubsequence<std::string>(
      s.references, p.references, [](const std::string& x, const std::string& y) { return x == y; });
  std::vector<bool> keptSource(s.references.size()), keptProposal(p.references.size());
  for (auto [i, j] : pairs) keptSource[i] = keptProposal[j] = true;
  std::vector<const std::string*> missing, added;
  for (size_t i = 0; i < s.references.size(); ++i) {
    if (!keptSource[i]) missing.push_back(&s.references[i]);
  }
  for (size_t j = 0; j < p.references.size(); ++j) {
    if (!keptProposal[j]) added.push_back(&p.references[j]);
  }
  // In order, a lost reference and a new one are one that changed.
  size_t changed = std::min(missing.size(), added.size());
  for (size_t k = 0; k < changed; ++k) {
    out.push_back({"reference_changed", {}, {}, {}, *missing[k], *added[k]});
  }
  for (size_t k = changed; k < missing.size(); ++k) {
    out.push_back({"reference_missing", {}, {}, {}, *missing[k], std::nullopt});
  }
  for (size_t k = changed; k < added.size(); ++k) {
    out.push_back({"reference_added", {}, {}, {}, std::nullopt, *added[k]});
  }
}

}  // namespace

std::vector<StructureDifference> CompareMarkupStructure(std::string_view source,
                                                        std::string_view proposal) {
  std::vector<StructureDifference> out;
  // A proposal is not marked for failing the check when its source fails it too.
  if (isValidXHTML(source) && !isValidXHTML(proposal)) {
    out.push_back({"not_well_formed", {}, {}, {}, std::nullopt, std::nullopt});
  }
  Structure s = Scanner(source).run();
  Structure p = Scanner(proposal).run();
  compareElements(s, p, out);
  compareReferences(s, p, out);
  return out;
}

boost::json::value ToJson(const StructureDifference& d) {
  boost::json::object o;
  o["kind"] = d.kind;
  if (!d.element.empty()) o["element"] = d.element;
  if (!d.path.empty()) o["path"] = d.path;
  if (!d.attribute.empty()) o["attribute"] = d.attribute;
  // Tests whether a value is present, not whether it is empty, so an attribute changed to "" still
  // shows its empty value.
  if (d.source) o["source"] = *d.source;
  if (d.proposal) o["proposal"] = *d.proposal;
  return o;
}

boost::json::value ToJson(const std::vector<StructureDifference>& differences) {
  boost::json::array a;
  for (const StructureDifference& d : differences) a.push_back(ToJson(d));
  return a;
}

boost::json::value MarkupDifferencesJson(const model::ProductDescription& source,
                                         const model::ProductDescription& proposal) {
  boost::json::object o;
  for (std::string_view field : kMustBeHTML) {
    // A field without differences still gets its member, as an empty array.
    o[field] = ToJson(CompareMarkupStructure(TextOf(source, field), TextOf(proposal, field)));
  }
  return o;
}

}  // namespace qel::product
