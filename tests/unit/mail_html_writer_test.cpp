// The escaping of inserted values and the link check of href values.
#include <gtest/gtest.h>

#include "mail/html_writer.hpp"

namespace qel::mail {
namespace {

TEST(MailEscape, FiveCharactersAndNothingElse) {
  struct Case {
    std::string_view in, out;
  };
  const Case cases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"a & b", "a &amp; b"},
      {"it's", "it&#39;s"},
      {"<b>bold</b>", "&lt;b&gt;bold&lt;/b&gt;"},
      {"say \"hi\"", "say &#34;hi&#34;"},
      {"&amp;", "&amp;amp;"},  // already escaped text is escaped again: values are text
      {"zażółć / = ; `", "zażółć / = ; `"},
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeHtml(c.in), c.out) << c.in;
}

TEST(MailLinkCheck, SchemesAllowedRelativeLinksPassOthersBecomeThePlaceholder) {
  struct Case {
    std::string_view in;
    bool passes;
  };
  const Case cases[] = {
      {"http://shop.example/en/verify-email?token=ab", true},
      {"https://shop.example", true},
      {"HTTPS://SHOP.EXAMPLE", true},
      {"mailto:someone@example.com", true},
      {"tel:+48123", true},
      {"ftp://files.example", true},
      {"FtPs://files.example", true},
      {"javascript:alert(1)", false},
      {"JavaScript:alert(1)", false},
      {" javascript:alert(1)", false},  // a leading space is part of the scheme, not skipped
      {"java\tscript:alert(1)", false},
      {"data:text/html,<script>", false},
      {"vbscript:msgbox", false},
      {"file:///etc/passwd", false},
      {"httpx://shop.example", false},
      {":no-scheme", false},  // the empty scheme is none of the allowed ones
      {"", true},
      {"shop.example/en/verify-email", true},
      {"/admin/users", true},
      {"//shop.example:8080/admin", true},  // "/" before the first ":": a relative link
      {"path/x:y", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CheckLink(c.in), c.passes ? c.in : kInvalidLink) << c.in;
  }
  EXPECT_TRUE(kInvalidLink.starts_with("about:invalid"));
}

TEST(MailHtmlWriter, LinkIsCheckedThenEscapedTextOnlyEscaped) {
  HtmlWriter w;
  w.raw("<a href=\"");
  w.link("https://x.example/?a=1&b='2'");
  w.raw("\">");
  w.text("javascript:alert('x')");
  w.raw("</a><a href=\"");
  w.link("javascript:alert('x')");
  w.raw("\">");
  EXPECT_EQ(w.str(),
            "<a href=\"https://x.example/?a=1&amp;b=&#39;2&#39;\">javascript:alert(&#39;x&#39;)"
            "</a><a href=\"about:invalid#unsafe-link\">");
}

}  // namespace
}  // namespace qel::mail
