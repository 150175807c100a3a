// The mail as it goes to the SMTP server, read back by Python's email package: headers, encoded
// words, the base64 body, and header text that must not turn into extra headers.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <regex>
#include <sstream>

#include "mail/mime_message.hpp"
#include "support/smtp_server.hpp"

namespace qel::mail {
namespace {

// Builds mails from one sound sample, changes a field where a test needs it, and checks the result
// twice: as raw bytes, for line ends and lengths, and after decoding by a separate parser, for
// meaning. Small helpers split raw text into lines, work out what a header with breaks should
// decode to, and undo base64. The last two tests call the header encoder, the base64 wrapper, the
// date format and the id maker directly.
MimeMessage sample() {
  // The body is awkward on purpose: non-ASCII letters, bare line breaks, a lone dot, which SMTP
  // would take as the end of the data, and a run of 300 characters. Base64 has to carry them
  // unchanged.
  return MimeMessage{
      .FromName = "Zoreziva",
      .FromEmail = "no-reply@qel.test",
      .To = "jan@example.com",
      .Subject = "Verify your address",
      .HtmlBody = "<p>Zażółć gęślą jaźń</p>\n.\n<p>" + std::string(300, 'x') + "</p>",
      .Date = Time(std::chrono::seconds(1'800'000'000)),
      .MessageID = "<abc@qel.test>",
  };
}

// Splits at CR LF and drops the breaks. A closing CR LF adds no empty line at the end, while an
// empty line in the middle is kept.
std::vector<std::string> lines(const std::string& raw) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < raw.size()) {
    size_t end = raw.find("\r\n", pos);
    // Text after the last break still counts as a line; pos then passes the end and the loop
    // stops.
    if (end == std::string::npos) end = raw.size();
    out.push_back(raw.substr(pos, end - pos));
    pos = end + 2;
  }
  return out;
}

TEST(MailMime, SoundMessageReadBackByARealParser) {
  MimeMessage m = sample();
  std::string raw = BuildMimeMessage(m);

  // CR LF everywhere, no bare LF, body lines of at most 76, header lines within the limit.
  EXPECT_EQ(raw.find("\n"), raw.find("\r\n") + 1);
  for (size_t i = raw.find('\n'); i != std::string::npos; i = raw.find('\n', i + 1)) {
    ASSERT_EQ(raw[i - 1], '\r') << "bare LF at " << i;
  }
  size_t headerEnd = raw.find("\r\n\r\n");
  // This must stop the test: with npos, headerEnd + 4 would wrap round to 3 and the body check
  // would run over headers.
  ASSERT_NE(headerEnd, std::string::npos);
  for (const auto& l : lines(raw.substr(headerEnd + 4))) EXPECT_LE(l.size(), 76u);
  EXPECT_NE(raw.find("Subject: Verify your address\r\n"), std::string::npos);
  EXPECT_NE(raw.find("From: Zoreziva <no-reply@qel.test>\r\n"), std::string::npos);

  test::DecodedMail d = test::DecodeMime(raw);
  // The streamed part is evaluated only on failure, that is when the list has a first element.
  EXPECT_TRUE(d.defects.empty()) << d.defects.front();
  EXPECT_EQ(d.header("To"), "jan@example.com");
  EXPECT_EQ(d.header("Subject"), "Verify your address");
  EXPECT_EQ(d.fromName, "Zoreziva");
  EXPECT_EQ(d.fromAddress, "no-reply@qel.test");
  EXPECT_EQ(d.header("MIME-Version"), "1.0");
  EXPECT_EQ(d.contentType, "text/html");
  EXPECT_EQ(d.charset, "utf-8");
  EXPECT_EQ(d.transferEncoding, "base64");
  EXPECT_EQ(d.header("Date"), "Fri, 15 Jan 2027 08:00:00 +0000");
  EXPECT_EQ(d.header("Message-ID"), "<abc@qel.test>");
  EXPECT_EQ(d.body, m.HtmlBody);
  for (const auto& [name, values] : d.headers) EXPECT_EQ(values.size(), 1u) << name;
  // From, To, Subject, Date, Message-ID, MIME-Version, Content-Type and Content-Transfer-Encoding
  // make eight; with one value for each name, nothing was added or doubled.
  EXPECT_EQ(d.headers.size(), 8u);
}

std::string spaced(std::string s) {
  // CR and LF are replaced one by one, so a CR LF pair becomes two spaces.
  std::replace_if(s.begin(), s.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
  return s;
}

TEST(MailMime, NonAsciiAndHostileHeaderTextIsEncodedAndDecodesBack) {
  struct Case {
    std::string fromName, subject;
  };
  // The cases cover non-ASCII text, characters with a meaning in an address, line breaks, text
  // that already looks like an encoded word and must come back literally, and long text. The
  // subject of 1000 letters cannot fit on one line, as the limit is 998.
  const Case cases[] = {
      {"Zorezíva Sklep", "Potwierdź swój adres e-mail"},
      {"Shop, Inc. <admin@evil.example>", "Hi"},
      {"Zoreziva", "Hello\r\nBcc: evil@example.com"},
      {"Name\nBcc: evil@example.com", "Hi"},
      {"Zoreziva", "=?UTF-8?B?ZXZpbA==?= looks encoded"},
      {"Zoreziva", std::string(40, 'a') + "\u017c\u017c\u017c" + std::string(200, 'b') + "ę"},
      {"Zoreziva", std::string(1000, 'L')},
  };
  for (const auto& c : cases) {
    MimeMessage m = sample();
    m.FromName = c.fromName;
    m.Subject = c.subject;
    std::string raw = BuildMimeMessage(m);
    std::string head = raw.substr(0, raw.find("\r\n\r\n") + 2);
    for (const auto& l : lines(head)) {
      // A break that got through would put Bcc at the start of a line; in a folded header the
      // continuation starts with white space instead.
      EXPECT_FALSE(l.starts_with("Bcc")) << l;
      EXPECT_LE(l.size(), 998u);
    }
    test::DecodedMail d = test::DecodeMime(raw);
    EXPECT_TRUE(d.defects.empty()) << c.subject << ": " << d.defects.front();
    EXPECT_EQ(d.headers.count("Bcc"), 0u);
    // The name holding another address in angle brackets must not displace the real sender.
    EXPECT_EQ(d.fromAddress, "no-reply@qel.test") << c.fromName;
    // A line break inside a value can only become a space.
    EXPECT_EQ(d.fromName, spaced(c.fromName));
    EXPECT_EQ(d.header("Subject"), spaced(c.subject));
    EXPECT_EQ(d.body, m.HtmlBody);
  }
}

// Needs valid base64 in whole groups of four. The output buffer is as long as the input, more than
// the three bytes per group that are written.
std::string unbase64(std::string_view b64) {
  std::string out(b64.size(), '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(b64.data()),
                          static_cast<int>(b64.size()));
  // EVP_DecodeBlock counts padding as zero bytes: "YWI=" gives 3, and taking off one "=" leaves
  // the 2 real bytes.
  out.resize(static_cast<size_t>(n) - std::count(b64.begin(), b64.end(), '='));
  return out;
}

TEST(MailMime, EncodedWordsStayShortAndNeverSplitACharacter) {
  EXPECT_EQ(EncodeHeaderText("plain ascii"), "plain ascii");
  std::string text;
  for (int i = 0; i < 100; ++i) text += "\u017c";  // two bytes each
  // 200 bytes make 268 base64 characters, so they cannot fit in one encoded word of at most 75.
  // The frame takes 12 of those, which leaves room for 60 base64 characters, or 45 bytes.
  std::string encoded = EncodeHeaderText(text);
  std::regex word(R"(=\?UTF-8\?B\?([A-Za-z0-9+/=]+)\?=)");
  std::string joined;
  int words = 0;
  for (std::sregex_iterator it(encoded.begin(), encoded.end(), word), end; it != end; ++it) {
    EXPECT_LE(it->str().size(), 75u);
    std::string bytes = unbase64((*it)[1].str());
    // Each character is two bytes, so an odd count means that one was divided between words.
    EXPECT_EQ(bytes.size() % 2, 0u) << "a character was cut";
    joined += bytes;
    ++words;
  }
  EXPECT_GT(words, 1);
  EXPECT_EQ(joined, text);
}

TEST(MailMime, Base64LinesAndDateAndMessageID) {
  EXPECT_EQ(Base64Lines(""), "");
  EXPECT_EQ(Base64Lines("ab"), "YWI=\r\n");
  // 57 bytes are 19 groups of three, and 19 times 4 is 76. The line still gets its CR LF, and one
  // more byte starts a second line.
  std::string long57(57, 'a');  // exactly one full line of 76
  std::string line;
  for (int i = 0; i < 19; ++i) line += "YWFh";
  EXPECT_EQ(Base64Lines(long57), line + "\r\n");
  EXPECT_EQ(Base64Lines(long57 + "a").find("\r\n"), 76u);

  EXPECT_EQ(FormatMailDate(Time(std::chrono::seconds(0))), "Thu, 01 Jan 1970 00:00:00 +0000");

  std::regex id(R"(<[0-9a-f]{32}@qel\.test>)");
  std::string a = NewMessageID("no-reply@qel.test");
  EXPECT_TRUE(std::regex_match(a, id)) << a;
  EXPECT_NE(a, NewMessageID("no-reply@qel.test"));
  // Without an "@" there is no domain to use, and a domain holding ">" or line breaks is not used
  // either, so both fall back to localhost.
  EXPECT_TRUE(NewMessageID("nobody").ends_with("@localhost>"));
  EXPECT_TRUE(NewMessageID("x@evil>\r\nBcc: y").ends_with("@localhost>"));
}

}  // namespace
}  // namespace qel::mail
