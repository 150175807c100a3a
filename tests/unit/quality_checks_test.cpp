// The checks of a translation against its source, a table of cases per check: what must flag
// and what must not.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <string>
#include <vector>

#include "catalogue/draft_flags.hpp"
#include "quality/checks.hpp"
#include "quality/completeness_check.hpp"
#include "quality/length_check.hpp"
#include "quality/link_check.hpp"
#include "quality/number_check.hpp"

namespace qel::quality {
namespace {

using product::GlossaryTerm;

// `reason`: the reason the flag must name, "" where the case must not flag.
struct Case {
  std::string source;
  std::string target;
  std::string reason;
};

// The flags of `check` when `source` and `target` are the description of a row.
Flags descriptionFlags(const std::string& source, const std::string& target, std::string_view check,
                       const std::vector<GlossaryTerm>& terms = {}) {
  model::ProductDescription s;
  model::ProductDescription t;
  s.Description = source;
  t.Description = target;
  Flags out;
  for (Flag& f : RunChecks(s, t, terms)) {
    if (f.check == check) out.push_back(std::move(f));
  }
  return out;
}

void expectCases(std::string_view check, const std::vector<Case>& cases,
                 const std::vector<GlossaryTerm>& terms = {}) {
  for (const Case& c : cases) {
    Flags got = descriptionFlags(c.source, c.target, check, terms);
    EXPECT_EQ(got.empty() ? "" : got[0].reason, c.reason)
        << check << ": " << c.source << " -> " << c.target
        << (got.empty() ? "" : " (" + got[0].detail + ")");
    for (const Flag& f : got) EXPECT_EQ(f.field, "description");
  }
}

TEST(QualityNumbersTest, CanonicalForms) {
  struct {
    std::string text;
    std::vector<std::string> numbers;
  } cases[] = {
      {"1 299,00 zł", {"1299"}},
      {"1299.00 PLN", {"1299"}},
      {"1.299,50 and 1,299.50", {"1299.5", "1299.5"}},
      {"1.299 kg", {"1299"}},  // a lone mark before three digits groups thousands
      {"0,125 l", {"0.125"}},  // ... but not after a lone 0
      {"2,5 kg", {"2.5"}},
      {"12 345 678", {"12345678"}},
      {"1\xC2\xA0"
       "299\xE2\x80\xAF"
       "000",
       {"1299000"}},
      {"5 mugs 3 cups", {"5", "3"}},
      {"5 mg/mL", {"5"}},
      {"costs 5.", {"5"}},
      {"007", {"7"}},
      {"no numbers", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(NumbersIn(c.text), c.numbers) << c.text;
}

TEST(QualityNumbersTest, Cases) {
  expectCases(
      kCheckNumbers,
      {
          {"<p>5 mg/mL</p>", "<p>50 mg/mL</p>", "numbers_differ"},
          {"<p>Cena 1 299,00 zł</p>", "<p>Price 1299.00 PLN</p>", ""},
          {"<p>1.299,00</p>", "<p>1,299.00</p>", ""},
          {"<p>$7500</p>", "<p>7500 euros</p>", ""},  // the number is the same
          {"<p>2,5 kg</p>", "<p>2.5 kg</p>", ""},
          {"<p>2,5 kg</p>", "<p>25 kg</p>", "numbers_differ"},
          {"<p>3 kubki i 2 talerze</p>", "<p>2 plates and 3 mugs</p>", ""},
          {"<p>3 kubki</p>", "<p>3 mugs, 3 cups</p>", "numbers_differ"},
          {"<p>6 sztuk</p>", "<p>six pieces</p>", "numbers_differ"},
          {"<p><img src=\"a-300.png\"/>kubek</p>", "<p><img src=\"a-300.png\"/>mug</p>", ""},
      });
  Flags f = descriptionFlags("<p>5 and 50</p>", "<p>5 and 500</p>", kCheckNumbers);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].detail, "source 5, 50; translation 5, 500");
  // The values as written, so a person finds them in the text.
  f = descriptionFlags("<p>5 and 1 299,50</p>", "<p>5 and 12 99.50</p>", kCheckNumbers);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].detail, "source 5, 1299.5; translation 5, 12, 99.5");
  EXPECT_EQ(f[0].values,
            (boost::json::object{{"source", boost::json::array{"5", "1 299,50"}},
                                 {"translation", boost::json::array{"5", "12", "99.50"}}}));
}

TEST(QualityLinksTest, Cases) {
  expectCases(kCheckLinks,
              {
                  {R"(<p><a href="https://s.example/a">x</a></p>)",
                   R"(<p><a href="https://s.example/a">y</a></p>)", ""},
                  // The same parameters in another order lead to the same page: no flag.
                  {R"(<a href="https://s.example/p?a=1&amp;b=2#top">x</a>)",
                   R"(<a href="https://s.example/p?b=2&amp;a=1#top">x</a>)", ""},
                  {R"(<a href="https://s.example/p?a=1&amp;b=2">x</a>)",
                   R"(<a href="https://s.example/p?a=1&b=2">x</a>)", ""},  // a reference decoded
                  {R"(<a href="https://s.example/p?a=1">x</a>)",
                   R"(<a href="https://s.example/p?a=2">x</a>)", "links_differ"},
                  {R"(<a href="https://s.example/a">x</a>)",
                   R"(<a href="https://other.example/a">x</a>)", "links_differ"},
                  {R"(<p><a href="/a">x</a> <a href="/b">y</a></p>)",
                   R"(<p><a href="/a">x</a> y</p>)", "links_differ"},
                  {"<p>x</p>", R"(<p><a href="https://evil.example">x</a></p>)", "links_differ"},
              });
  // The links as written, not in the form they are compared in.
  Flags f = descriptionFlags(R"(<a href="/p?b=2&amp;a=1">x</a>)", "<p>x</p>", kCheckLinks);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].values, (boost::json::object{{"source", boost::json::array{"/p?b=2&a=1"}},
                                              {"translation", boost::json::array{}}}));
}

TEST(QualityMarkupTest, Cases) {
  expectCases(kCheckMarkup,
              {
                  {"<p>A <b>mug</b></p>", "<p>Ein <b>Becher</b></p>", ""},
                  {"<p>A <b>mug</b></p>", "<p>Ein Becher</p>", "structure_differs"},
                  {"<p>A mug</p>", "<p>Ein Becher", "markup_refused"},  // not well-formed
                  {"<p>A mug</p>", "<p onclick=\"x()\">Ein Becher</p>", "markup_refused"},
              });
}

TEST(QualityGlossaryTest, Cases) {
  std::vector<GlossaryTerm> terms = {
      {.source = "Lego", .target = "Lego", .kind = "keep", .caseSensitive = true},
      {.source = "kubek", .target = "mug", .kind = "translate", .caseSensitive = false},
      {.source = "Tee", .target = "tea", .kind = "translate", .caseSensitive = true},
  };
  expectCases(
      kCheckGlossary,
      {
          {"<p>Klocki Lego</p>", "<p>Lego bricks</p>", ""},
          // A kept brand inside a compound word is kept.
          {"<p>Klocki Lego</p>", "<p>Legosteine</p>", ""},
          {"<p>Klocki Lego</p>", "<p>Lega bricks</p>", "term_not_kept"},
          {"<p>Klocki Lego</p>", "<p>LEGO bricks</p>", "term_not_kept"},  // case-sensitive
          {"<p>Kubek z uchem</p>", "<p>A MUG with a handle</p>", ""},
          {"<p>Kubek z uchem</p>", "<p>Mugs with handles</p>", ""},  // inflected
          {"<p>Kubek z uchem</p>", "<p>A cup with a handle</p>", "term_not_translated"},
          {"<p>Kubek</p>", "<p>A smug cup</p>", "term_not_translated"},  // not at a word's start
          // The source term only inside a compound word of the source: no rule applies.
          {"<p>Teekanne</p>", "<p>Kettle</p>", ""},
          {"<p>Tee, kubki</p>", "<p>tea, cups</p>", ""},
          // Only in an attribute: not a word the reader sees.
          {"<p><a href=\"/lego\">x</a></p>", "<p><a href=\"/lego\">y</a></p>", ""},
      },
      terms);
  Flags f = descriptionFlags("<p>Kubek Lego</p>", "<p>A cup</p>", kCheckGlossary, terms);
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].detail, "\"Lego\" must stay as written");
  EXPECT_EQ(f[1].detail, "\"kubek\" must be translated as \"mug\"");
  EXPECT_EQ(f[0].values, (boost::json::object{{"term", "Lego"}}));
  EXPECT_EQ(f[1].values, (boost::json::object{{"term", "kubek"}, {"target", "mug"}}));
}

TEST(QualityLengthTest, Cases) {
  // "e" with a combining acute accent: one character a person sees, two code points.
  std::string combining;
  for (int i = 0; i < 60; ++i) combining += "e\xCC\x81";
  // Hindi "कि", a consonant and a vowel sign: one character, two code points.
  std::string devanagari;
  for (int i = 0; i < 60; ++i) devanagari += "\xE0\xA4\x95\xE0\xA4\xBF";
  // Vietnamese "ệ" written as e, dot below and circumflex: three code points, so 60 of them
  // are 180 code points, over the column's 128.
  std::string stacked;
  for (int i = 0; i < 60; ++i) stacked += "e\xCC\xA3\xCC\x82";
  struct {
    std::string field;
    std::string text;
    std::string reason;  // "" where the text must not flag
  } cases[] = {
      {"meta_title", std::string(60, 'a'), ""},
      {"meta_title", std::string(61, 'a'), "over_search_length"},
      {"meta_title", combining, ""},
      {"meta_title", devanagari, ""},
      {"meta_title", devanagari + "\xE0\xA4\x95", "over_search_length"},
      {"meta_title", stacked, "near_column_limit"},
      {"meta_title", stacked + "e", "over_search_length_near_column_limit"},
      {"meta_description", std::string(160, 'a'), ""},
      {"meta_description", std::string(161, 'a'), "over_search_length"},
      {"name", std::string(121, 'a'), ""},  // under 95 % of 128
      {"name", std::string(122, 'a'), "near_column_limit"},
      {"available_now", std::string(242, 'a'), ""},
      {"available_now", std::string(243, 'a'), "near_column_limit"},
      {"description", std::string(62000, 'a'), ""},
      {"description", std::string(62259, 'a'),
       "near_column_limit"},  // 95 % of the column's 65535 bytes
  };
  for (const auto& c : cases) {
    Flags out;
    CheckLength(c.field, c.text, out);
    EXPECT_EQ(out.empty() ? "" : out[0].reason, c.reason)
        << c.field << " of " << c.text.size() << " bytes";
  }
  Flags both;
  CheckLength("meta_title", stacked + "e", both);
  ASSERT_EQ(both.size(), 1u);
  EXPECT_EQ(both[0].values, (boost::json::object{{"characters", 61},
                                                 {"shown", 60},
                                                 {"used", 181},
                                                 {"limit", 128},
                                                 {"unit", "characters"}}));
  EXPECT_EQ(CountGraphemes(combining), 60u);
  EXPECT_EQ(CountGraphemes(devanagari), 60u);
  EXPECT_EQ(CountGraphemes("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"), 1u);  // thumbs up, skin tone
  EXPECT_EQ(CountGraphemes("\xFF\xFE"), 2u);                          // not UTF-8
}

TEST(QualityCompletenessTest, EmptyAndUntranslated) {
  std::string longText = "<p>Solidny kubek z gliny, 300 ml</p>";
  expectCases(kCheckEmpty, {
                               {"<p>x</p>", "", "empty_where_source_has_text"},
                               {"<p>x</p>", "<p> </p>", "empty_where_source_has_text"},
                               {"", "", ""},
                               {"<p>x</p>", "<p>y</p>", ""},
                           });
  expectCases(kCheckUntranslated, {
                                      {longText, longText, "identical_to_source"},
                                      {"<p>Kubek z gliny 300 ml</p>", "<p>Kubek z gliny 300 ml</p>",
                                       ""},  // 20 characters
                                      {longText, "<p>A sturdy clay mug, 300 ml</p>", ""},
                                  });
  // A field empty where its source has text gets only that flag.
  model::ProductDescription s;
  s.Description = "<p>5 <a href=\"/a\">x</a></p>";
  EXPECT_EQ(RunChecks(s, model::ProductDescription{}, {}).size(), 1u);
}

TEST(QualityCompletenessTest, Truncated) {
  std::string sentence = "This mug keeps coffee warm for a long time and fits every hand. ";
  std::string source = "<p>" + sentence + sentence + sentence + sentence + "</p>";  // > 200
  std::string cut = "<p>" + sentence + sentence + sentence + "This mug keeps coffee warm</p>";
  expectCases(
      kCheckTruncated,
      {
          {source, source, ""},
          {source, "<p>" + sentence + "</p>", "much_shorter"},  // under 40 %
          {source, cut, "ends_mid_sentence"},                   // ends inside a sentence
          {source, "<p>" + sentence + sentence + sentence + sentence,
           "ends_inside_element"},  // <p> open
          {source, "<p>" + sentence + sentence + sentence + sentence + "</p><p", "ends_inside_tag"},
          {"<p>" + sentence + "</p>", "<p>Short</p>", ""},  // source under 200
          {"<p>" + sentence + sentence + sentence + sentence + "and more</p>", cut,
           ""},  // the source does not end a sentence either
      });
  Flags shorter = descriptionFlags(source, "<p>" + sentence + "</p>", kCheckTruncated);
  ASSERT_EQ(shorter.size(), 1u);
  EXPECT_EQ(shorter[0].values,
            (boost::json::object{{"characters", 63}, {"source_characters", 255}}));
  Flags open =
      descriptionFlags(source, "<p>" + sentence + sentence + sentence + sentence, kCheckTruncated);
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0].values, (boost::json::object{{"element", "p"}}));
  EXPECT_EQ(OpenAtEnd("<p>a<br/><img src=\"x\"><b>b</b>"), "p");
  EXPECT_EQ(OpenAtEnd("<p>a</p><"), "<");    // a tag cut off at its first byte
  EXPECT_EQ(OpenAtEnd("<p>1 < 2</p>"), "");  // '<' before a space starts no tag
  EXPECT_EQ(OpenAtEnd("<p>a</p><p cl"), "<");
  EXPECT_TRUE(EndsSentence("Done.\xE2\x80\x9D "));
  EXPECT_TRUE(EndsSentence("Fertig!)"));
  EXPECT_FALSE(EndsSentence("and the"));
}

TEST(DraftFlagsTest, StoredWithTheNamesOfTheirChecks) {
  model::ProductDescription s;
  model::ProductDescription t;
  s.Description = "<p>5 <b>mg</b></p>";
  t.Description = "<p>50 mg</p>";
  s.MetaTitle = "Kubek";
  t.MetaTitle = std::string(70, 'M');
  catalogue::StoredFlags stored = catalogue::DraftFlags(s, t, {});
  EXPECT_TRUE(stored.flagged);
  EXPECT_EQ(stored.checks, "numbers,markup,length");
  Flags read = FlagsFromJson(boost::json::parse(stored.json));
  EXPECT_EQ(read, RunChecks(s, t, {}));  // reasons and values kept
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(read[2].reason, "over_search_length");
  catalogue::StoredFlags none = catalogue::DraftFlags(s, s, {});
  EXPECT_FALSE(none.flagged);
  EXPECT_EQ(none.checks, "");
  EXPECT_EQ(none.json, "[]");
}

TEST(DraftFlagsTest, StoredBeforeReasonsOrChangedByHand) {
  Flags read = FlagsFromJson(boost::json::parse(R"([
    {"check": "numbers", "field": "name", "detail": "source 5; translation 6"},
    {"check": "length", "field": "name", "detail": "d", "reason": "Bad Reason!", "values": {"n": 1}},
    {"check": "glossary", "field": "name", "detail": "d", "reason": "term_not_kept",
     "values": {"term": "Lego", "n": -3, "list": ["a"], "deep": {"x": 1}, "mixed": ["a", 2],
                "Bad-Key": "x", "flag": true}}
  ])"));
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(read[0].reason, "");
  EXPECT_TRUE(read[0].values.empty());
  EXPECT_EQ(read[1].reason, "");  // not a reason's name: shown by its check's title alone
  EXPECT_TRUE(read[1].values.empty());
  EXPECT_EQ(read[2].reason, "term_not_kept");
  EXPECT_EQ(read[2].values,
            (boost::json::object{{"term", "Lego"}, {"n", -3}, {"list", boost::json::array{"a"}}}));
}

}  // namespace
}  // namespace qel::quality
