// The structure differences between a source text and its translation: a table of cases, each
// with the list of differences expected (kind, element, path, attribute, values).
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <string>
#include <vector>

#include "product/markup_structure.hpp"

namespace qel::product {
namespace {

// "kind element path attribute source→proposal", the parts that are set.
std::vector<std::string> describe(const std::vector<StructureDifference>& diffs) {
  // One string comes out per difference, in the order given, so the vector comparisons below check
  // the order of the report as well as its content.
  std::vector<std::string> out;
  for (const auto& d : diffs) {
    // The kind is the one part written without a condition. Each later part brings its own leading
    // space, so an unset part leaves no gap and a bare difference prints as just
    // "not_well_formed".
    std::string s = d.kind;
    if (!d.element.empty()) s += " " + d.element;
    if (!d.path.empty()) s += " " + d.path;
    if (!d.attribute.empty()) s += " @" + d.attribute;
    // One set side is enough to print the pair, with "-" for the side that is absent: a new id
    // gives "-→x" and a lost class gives "lead→-".
    if (d.source || d.proposal) s += " " + d.source.value_or("-") + "→" + d.proposal.value_or("-");
    out.push_back(s);
  }
  return out;
}

using Want = std::vector<std::string>;

// Paths count siblings of the same name from 1, so the second paragraph is p[2]. A missing element
// is located by its path in the source, an added one by its path in the proposal. Swapping strong
// and em yields one entry, for strong at its source path, and none for em.
TEST(MarkupStructure, Cases) {
  struct Case {
    const char* name;
    std::string source;
    std::string proposal;
    Want want;
  } cases[] = {
      {"same tags, different text", "<p>Kubek <strong>duży</strong></p>",
       "<p>Mug <strong>large</strong></p>", {}},
      {"alt and title are translated", "<img src=\"a.png\" alt=\"kubek\" title=\"Kubek\"/>",
       "<img src=\"a.png\" alt=\"mug\" title=\"Mug\"/>", {}},
      {"empty-element and end-tag forms are alike", "<p>a<br/>b</p>", "<p>a<br></br>b</p>", {}},
      {"dropped strong", "<p>Kubek <strong>duży</strong></p>", "<p>Mug large</p>",
       {"element_missing strong p[1]/strong[1]"}},
      {"swapped nesting", "<p><strong><em>x</em></strong></p>",
       "<p><em><strong>x</strong></em></p>", {"element_reordered strong p[1]/strong[1]"}},
      {"changed link", "<p><a href=\"/pl/kubek\">kubek</a></p>",
       "<p><a href=\"/en/mug\">mug</a></p>",
       {"attribute_changed a p[1]/a[1] @href /pl/kubek→/en/mug"}},
      {"added br", "<p>one two</p>", "<p>one<br/>two</p>", {"element_added br p[1]/br[1]"}},
      {"attribute added and dropped", "<p class=\"lead\">x</p>", "<p id=\"x\">y</p>",
       {"attribute_dropped p p[1] @class lead→-", "attribute_added p p[1] @id -→x"}},
      {"changed character reference", "<p>a&#160;b &amp; c</p>", "<p>a b &#38; c</p>",
       {"reference_changed &#160;→&#38;", "reference_missing &amp;→-"}},
      {"second paragraph lost", "<p>a</p><p>b</p>", "<p>a b</p>",
       {"element_missing p p[2]"}},
      {"a repeated attribute counts once", "<a m=\"t\" m>x</a>", "<a m=\"t\" m>y</a>", {}},
      {"unclosed element", "<p><b>x</b></p>", "<p><b>x</p>", {"not_well_formed"}},
      {"lost start tag", "<p><b>x</b></p>", "<p>x</b></p>",
       {"not_well_formed", "element_missing b p[1]/b[1]"}},
  };
  // Broken markup does not end the comparison. A lost start tag gives not_well_formed and then the
  // missing b, while an unclosed b still counts as present and gives only not_well_formed.
  for (const auto& c : cases) {
    EXPECT_EQ(describe(CompareMarkupStructure(c.source, c.proposal)), c.want) << c.name;
  }
}

// Large or garbled texts: the comparison stays bounded and never fails.
TEST(MarkupStructure, HostileInputStaysBoundedAndReadable) {
  // The proposal holds the same 5000 elements one level deeper, so every path differs. Just the
  // last entry is pinned: the wrapper must still be reported as added, whatever comes before it.
  std::string many;
  for (int i = 0; i < 5000; ++i) many += "<i>x</i>";
  std::string other = "<b>" + many + "</b>";
  auto diffs = CompareMarkupStructure(many, other);
  ASSERT_FALSE(diffs.empty());
  EXPECT_EQ(describe({diffs.back()}), Want{"element_added b b[1]"});
  // Each fragment is tried on both sides with the result dropped, since returning at all is the
  // point. The last one has an explicit length because a plain literal would stop at its leading
  // NUL and become empty.
  for (const std::string& junk : std::vector<std::string>{"<", "<<<>>>", "&", "&;", "<a b='", "<a b=\"c", "</>", "<!--",
                           "<p =x>", std::string("\0<p>", 4)}) {
    (void)CompareMarkupStructure("<p>x</p>", junk);
    (void)CompareMarkupStructure(junk, "<p>x</p>");
  }
}

TEST(MarkupStructure, JsonHasOnlyTheMembersThatApply) {
  auto diffs = CompareMarkupStructure("<p><a href=\"x\">a</a></p>", "<p><a href=\"y\">a</a></p>");
  // Equality ignores the order of object members but not their number, so an unused member written
  // as null would fail here.
  EXPECT_EQ(ToJson(diffs), boost::json::parse(R"([{"kind":"attribute_changed","element":"a",
      "path":"p[1]/a[1]","attribute":"href","source":"x","proposal":"y"}])"));
  model::ProductDescription source, proposal;
  source.Description = "<p>a</p>";
  proposal.Description = "<p>a</p><br/>";
  // Equal or unset texts must still appear, as empty arrays, so a reader of the JSON finds all
  // three keys.
  source.Usage = proposal.Usage = "<p>u</p>";
  EXPECT_EQ(MarkupDifferencesJson(source, proposal), boost::json::parse(R"({
      "description": [{"kind":"element_added","element":"br","path":"br[1]"}],
      "description_short": [], "usage": []})"));
}

}  // namespace
}  // namespace qel::product
