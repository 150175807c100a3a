/*
 * Pins down which texts isValidXHTML accepts: fragments with at least one element whose tags,
 * references, attributes, names and characters follow the XML rules. Several top-level elements
 * and loose text around them are fine, and element names are not checked against HTML. Named rows
 * of a table run through one parameterized test, each with its text and expected verdict. A
 * separate test builds a document nested too deeply to write out as a row. The tests share no
 * state and can run in any order.
 */
#include <gtest/gtest.h>

#include <string>

#include "product/xhtml.hpp"

namespace qel::product {
namespace {

// Kept in the unnamed namespace so that a Case with other members in another test source does not
// collide with it.
struct Case {
  // Used as the test's name suffix, so it has to be unique and made of letters, digits and
  // underscores.
  const char* name;
  // A std::string because one row holds a NUL byte. That row passes the length 10 (3 for the start
  // tag, 3 for a, NUL and b, 4 for the end tag); from a plain literal the text would stop after
  // "<p>a" and be refused for its open element instead of the NUL.
  std::string text;
  bool valid;
};

// Adds nothing to the GoogleTest base but the parameter type, so rows cannot influence each other.
class XhtmlTest : public testing::TestWithParam<Case> {};

// Many rows differ from a neighbour by a single detail, which fixes the exact border: "a > b" is
// valid text and "a < b" is not, "</p >" closes an element and "</ p>" does not. A new rule is
// best added as such a pair.
TEST_P(XhtmlTest, Check) {
  const Case& c = GetParam();
  // Numeric references show the range: &#x10FFFF; is the last one accepted and &#x110000; is
  // refused. The twenty-digit row does not fit in 64 bits, so a parser that let its sum wrap round
  // could land on a valid character and fail here. In the doctype_subset row, the ">" inside
  // quotes and the "]" inside a comment must not end the declaration.
  EXPECT_EQ(isValidXHTML(c.text), c.valid) << c.text;
}

// clang-format off
const Case kCases[] = {
    // At least one element, and nothing else required.
    {"empty", "", false},
    {"plain_words", "just some words", false},
    {"only_comment", "<!-- note -->", false},
    {"only_cdata", "<![CDATA[<p>]]>", false},
    {"single_paragraph", "<p>Hello</p>", true},
    {"two_top_level", "<p>a</p><p>b</p>", true},
    {"words_around_bold", "before <b>bold</b> after", true},
    {"self_closing_alone", "<br/>", true},
    {"self_closing_space", "<br />", true},
    {"empty_element", "<p></p>", true},
    {"nested", "<div><ul><li>a</li><li>b</li></ul></div>", true},
    // Elements must be closed exactly.
    {"br_without_slash", "<p>line<br>next</p>", false},
    {"br_with_slash", "<p>line<br/>next</p>", true},
    {"unclosed_at_end", "<p>text", false},
    {"stray_end_tag", "text</p>", false},
    {"end_tag_case", "<P>x</p>", false},
    {"end_tag_case_2", "<p>x</P>", false},
    {"crossed", "<b><i>x</b></i>", false},
    {"end_tag_space_ok", "<p>x</p >", true},
    {"end_tag_space_before_name", "<p>x</ p>", false},
    {"start_tag_space_before_name", "< p>x</p>", false},
    {"lone_lt", "<p>a < b</p>", false},
    {"gt_in_text_ok", "<p>a > b</p>", true},
    {"cdata_end_in_text", "<p>a ]]> b</p>", false},
    // Entities: the five predefined ones and numeric references only.
    {"nbsp_named", "<p>a&nbsp;b</p>", false},
    {"nbsp_decimal", "<p>a&#160;b</p>", true},
    {"nbsp_hex", "<p>a&#xA0;b</p>", true},
    {"nbsp_hex_upper_digits", "<p>a&#xa0;&#x00A0;b</p>", true},
    {"hex_capital_x", "<p>&#XA0;</p>", false},
    {"predefined", "<p>&lt;&gt;&amp;&apos;&quot;</p>", true},
    {"entity_case", "<p>&AMP;</p>", false},
    {"bare_ampersand", "<p>fish & chips</p>", false},
    {"unterminated_reference", "<p>&amp</p>", false},
    {"empty_numeric", "<p>&#;</p>", false},
    {"reference_to_nul", "<p>&#0;</p>", false},
    {"reference_to_control", "<p>&#1;</p>", false},
    {"reference_to_surrogate", "<p>&#xD800;</p>", false},
    {"reference_too_large", "<p>&#x110000;</p>", false},
    {"reference_huge", "<p>&#99999999999999999999;</p>", false},
    {"reference_max", "<p>&#x10FFFF;</p>", true},
    {"reference_tab", "<p>&#9;</p>", true},
    // Attributes must be quoted, valued and unique.
    {"attr_double", "<a href=\"x\">l</a>", true},
    {"attr_single", "<a href='x'>l</a>", true},
    {"attr_spaces_around_eq", "<a href = \"x\">l</a>", true},
    {"attr_unquoted", "<a href=x>l</a>", false},
    {"attr_no_value", "<input disabled/>", false},
    {"attr_duplicate", "<a x=\"1\" x=\"2\">l</a>", false},
    {"attr_no_space_between", "<a x=\"1\"y=\"2\">l</a>", false},
    {"attr_lt_in_value", "<a title=\"a<b\">l</a>", false},
    {"attr_gt_in_value", "<a title=\"a>b\">l</a>", true},
    {"attr_entity", "<a title=\"&quot;&#65;\">l</a>", true},
    {"attr_named_entity", "<a title=\"&copy;\">l</a>", false},
    {"attr_other_quote_inside", "<a title=\"it's\">l</a>", true},
    {"attr_unterminated", "<a title=\"x>l</a>", false},
    {"attr_case_distinct", "<a x=\"1\" X=\"2\">l</a>", true},
    // Names: any XML name, no HTML vocabulary.
    {"custom_names", "<foo:bar-baz.1 _a=\"1\"></foo:bar-baz.1>", true},
    {"name_starts_with_digit", "<1p>x</1p>", false},
    {"name_starts_with_dash", "<-p>x</-p>", false},
    {"unicode_name", "<\xC5\xBC\xC3\xB3\xC5\x82w>x</\xC5\xBC\xC3\xB3\xC5\x82w>", true},
    // Comments, CDATA, processing instructions, doctype.
    {"comment_around", "<!-- a --><p>x</p><!-- b -->", true},
    {"comment_inside", "<p><!-- <b> --></p>", true},
    {"comment_double_dash", "<p><!-- a -- b --></p>", false},
    {"comment_ends_with_dash", "<p><!-- a ---></p>", false},
    {"comment_empty", "<p><!----></p>", true},
    {"comment_unterminated", "<p>x</p><!-- a", false},
    {"cdata_inside", "<p><![CDATA[a < b & c]]></p>", true},
    {"cdata_unterminated", "<p><![CDATA[a</p>", false},
    {"pi", "<?php echo 1; ?><p>x</p>", true},
    {"pi_no_content", "<?target?><p>x</p>", true},
    {"pi_unterminated", "<p>x</p><?target", false},
    {"xml_declaration", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><p>x</p>", true},
    {"xml_declaration_standalone", "<?xml version='1.0' standalone='yes' ?><p>x</p>", true},
    {"xml_declaration_not_first", "<p>x</p><?xml version=\"1.0\"?>", false},
    {"xml_declaration_no_version", "<?xml encoding=\"UTF-8\"?><p>x</p>", false},
    {"xml_declaration_latin1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><p>x</p>", false},
    {"reserved_pi_target", "<p><?XML x?></p>", false},
    {"doctype", "<!DOCTYPE html><p>x</p>", true},
    {"doctype_public", "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
                       "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\"><html></html>", true},
    {"doctype_subset", "<!DOCTYPE d [<!ENTITY e \"x>y\"><!-- ] -->]><d/>", true},
    {"doctype_entity_not_honoured", "<!DOCTYPE d [<!ENTITY nbsp \"&#160;\">]><d>&nbsp;</d>", false},
    {"doctype_inside_element", "<p><!DOCTYPE html></p>", false},
    {"doctype_unterminated", "<!DOCTYPE html", false},
    {"unknown_declaration", "<!ELEMENT p ANY><p/>", false},
    // Characters: UTF-8 and XML characters only.
    {"utf8_text", "<p>Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 g\xC4\x99\xC5\x9Bl\xC4\x85 ja\xC5\xBA\xC5\x84</p>", true},
    {"emoji", "<p>\xF0\x9F\x98\x80</p>", true},
    {"invalid_utf8", "<p>\xC3\x28</p>", false},
    {"overlong_utf8", "<p>\xC0\xBC</p>", false},
    {"encoded_surrogate", "<p>\xED\xA0\x80</p>", false},
    {"truncated_utf8", "<p>x</p>\xE2\x82", false},
    {"control_char", "<p>a\x01" "b</p>", false},
    {"nul_byte", std::string("<p>a\0b</p>", 10), false},
    {"whitespace_controls", "<p>\ta\r\nb</p>", true},
    {"nonchar_fffe", "<p>\xEF\xBF\xBE</p>", false},
    // Real editor output.
    {"editor_output", "<p><strong>Mocny</strong> i <em>trwa\xC5\x82y</em>.</p>\n"
                      "<ul><li>Pojemno\xC5\x9B\xC4\x87: 2&#160;l</li></ul>\n"
                      "<p><img src=\"/img/a.jpg\" alt=\"\" /></p>", true},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Markup, XhtmlTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// Deep nesting uses no recursion: a deep but balanced document is checked, not crashed on.
TEST(XhtmlDepthTest, DeepNestingIsHandled) {
  std::string open, close;
  // 200000 levels make about 1.4 MB of text, 3 bytes for each start tag and 4 for each end tag. A
  // checker that called itself once per level would risk running out of stack at this depth.
  for (int i = 0; i < 200000; ++i) {
    open += "<d>";
    close += "</d>";
  }
  // The balanced form has to be accepted, so a fixed limit on depth below this number would fail
  // the test.
  EXPECT_TRUE(isValidXHTML(open + close));
  // Cutting 4 characters removes exactly one end tag. With 199999 left for 200000 start tags, a
  // single element stays open, which shows that nesting is still tracked exactly at this depth.
  EXPECT_FALSE(isValidXHTML(open + close.substr(4)));
}

}  // namespace
}  // namespace qel::product
