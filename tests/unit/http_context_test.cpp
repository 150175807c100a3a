// The request context: query, headers, cookies, response headers, redirects, files, and body
// binding by content type.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <filesystem>
#include <fstream>

#include "http/body_binding.hpp"
#include "http/router.hpp"
#include "support/http_call.hpp"

namespace qel::http {
namespace {

using test::Req;

struct ContextFixture : ::testing::Test {
  // As a fixture member the router outlives the contexts a test body makes with it.
  Router router;
  Context make(const Request& r) { return Context(r, router); }
};

TEST_F(ContextFixture, QueryIsDecodedAndTheFirstValueWins) {
  // Names are decoded as well as values: %E2%9C%93 is the UTF-8 form of the name asked for below.
  // A broken escape such as %zz stays as written, and the fragment is cut off, or the last value
  // would read "ok#frag".
  Context c = make(Req("GET", "/p?a=1&b=x+y%21&a=2&empty=&flag&bad=%zz&%E2%9C%93=ok#frag"));
  EXPECT_EQ(c.query("a"), "1");
  EXPECT_EQ(c.query("b"), "x y!");
  EXPECT_EQ(c.query("empty"), "");
  // A name without an equals sign counts as present with an empty value, which differs from the
  // nullopt of a missing name.
  EXPECT_EQ(c.query("flag"), "");
  EXPECT_EQ(c.query("bad"), "%zz");
  EXPECT_EQ(c.query("\xE2\x9C\x93"), "ok");
  EXPECT_EQ(c.query("missing"), std::nullopt);
  EXPECT_EQ(make(Req("GET", "/p")).query("a"), std::nullopt);
}

TEST_F(ContextFixture, PathIsPercentDecodedWithoutQuery) {
  Context c = make(Req("GET", "/a%20b/c+d?x=1"));
  // The plus sign stays a plus here; it means a space only in the query.
  EXPECT_EQ(c.path(), "/a b/c+d");
}

TEST_F(ContextFixture, HeadersAreCaseInsensitiveAndCookiesComeFromEveryCookieHeader) {
  // Both Cookie headers are read as one list in which the first value of a name wins, so a is 1
  // and not "shadowed". Quotes around a value are removed.
  Context c = make(Req("GET", "/")
                       .header("Accept-Language", "pl")
                       .header("cookie", "a=1; lang_id=2")
                       .header("Cookie", "b=\"quoted\"; a=shadowed"));
  EXPECT_EQ(c.header("accept-language"), "pl");
  // A missing header reads as empty text, while a missing cookie is nullopt. Cookie names, unlike
  // header names, are case-sensitive.
  EXPECT_EQ(c.header("X-Missing"), "");
  EXPECT_EQ(c.cookie("a"), "1");
  EXPECT_EQ(c.cookie("lang_id"), "2");
  EXPECT_EQ(c.cookie("b"), "quoted");
  EXPECT_EQ(c.cookie("A"), std::nullopt);
}

TEST_F(ContextFixture, ResponseHeadersRefuseLineBreaks) {
  Context c = make(Req("GET", "/"));
  EXPECT_TRUE(c.setHeader("X-A", "1"));
  EXPECT_TRUE(c.setHeader("x-a", "2"));  // replaces, whatever the case
  // Unlike setHeader, addHeader keeps earlier values of the same name, which Set-Cookie needs:
  // each cookie takes its own header line.
  EXPECT_TRUE(c.addHeader("Set-Cookie", "a=1"));
  EXPECT_TRUE(c.addHeader("Set-Cookie", "b=2"));
  EXPECT_FALSE(c.setHeader("X-B", "v\r\nInjected: yes"));
  EXPECT_FALSE(c.addHeader("Bad Name", "v"));
  EXPECT_FALSE(c.addHeader("", "v"));
  EXPECT_EQ(c.responseHeader("X-A"), "2");
  EXPECT_EQ(test::Headers(c.response(), "Set-Cookie").size(), 2u);
  // A refused value must leave nothing behind, neither a header cut at the line break nor the line
  // that followed it.
  EXPECT_EQ(c.responseHeader("Injected"), "");
  EXPECT_EQ(c.responseHeader("X-B"), "");
  // Any CR, LF or NUL, wherever it is in a value of any length; an empty value is fine.
  const std::string longValue(300, 'a');
  // The bad byte is placed at the end, at the start and in the middle of a long value, then in
  // very short ones. The NUL strings are built by count because a literal "\0" would convert to an
  // empty string.
  for (const std::string& bad :
       {longValue + "\n", "\r" + longValue, longValue + std::string(1, '\0') + longValue,
        std::string("x\ny"), std::string(1, '\0')}) {
    EXPECT_FALSE(c.setHeader("X-C", bad)) << bad.size();
  }
  EXPECT_TRUE(c.setHeader("X-D", ""));
  EXPECT_TRUE(c.setHeader("X-E", longValue + "\t;="));
}

TEST_F(ContextFixture, RedirectSetsLocationAndRefusesLineBreaks) {
  Context ok = make(Req("GET", "/"));
  // Without an explicit status a redirect answers 302.
  ok.redirect("/swagger/index.html");
  EXPECT_EQ(ok.status(), 302);
  EXPECT_EQ(ok.responseHeader("Location"), "/swagger/index.html");
  EXPECT_TRUE(ok.response().body.empty());

  Context bad = make(Req("GET", "/"));
  // A refused target turns the answer into a 500 without a Location; the 307 asked for is not
  // kept, since a redirect without a target would be useless to the client.
  bad.redirect("https://x.example/\r\nSet-Cookie: a=1", 307);
  EXPECT_EQ(bad.status(), 500);
  EXPECT_EQ(bad.responseHeader("Location"), "");
}

TEST_F(ContextFixture, SendFileSendsTheFileOrFailsWith404NamingIt) {
  // The process id in the name keeps test runs going on at the same time out of each other's
  // directory.
  auto dir = std::filesystem::temp_directory_path() / ("qel_sendfile_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before sendFile reads it.
  std::ofstream(dir / "page.html") << "<p>hi</p>";

  Context c = make(Req("GET", "/"));
  ASSERT_TRUE(c.sendFile(dir / "page.html"));
  EXPECT_EQ(c.response().body, "<p>hi</p>");
  EXPECT_EQ(c.responseHeader("Content-Type"), "text/html; charset=utf-8");

  for (const auto& missing : {dir / "nope.html", dir}) {  // a directory is no file either
    Context m = make(Req("GET", "/"));
    auto r = m.sendFile(missing);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().http_status(), 404);
    EXPECT_NE(r.error().text().find(missing.string()), std::string::npos) << r.error().text();
  }
  std::filesystem::remove_all(dir);
}

TEST_F(ContextFixture, ResetResponseUndoesAPartialAnswerButKeepsOuterHeaders) {
  Context c = make(Req("GET", "/"));
  // This header is set before the partial answer and must survive the reset. The Content-Type that
  // send adds belongs to the abandoned body and must go with it.
  c.setHeader("Access-Control-Allow-Origin", "*");
  c.status(404).send("partial", "text/plain");
  c.resetResponse();
  EXPECT_EQ(c.status(), 200);
  EXPECT_TRUE(c.response().body.empty());
  EXPECT_EQ(c.responseHeader("Content-Type"), "");
  EXPECT_EQ(c.responseHeader("Access-Control-Allow-Origin"), "*");
}

// --- body binding ---

struct BindCase {
  std::string name;
  std::string contentType;
  std::string body;
  std::optional<std::string> expected;  // JSON of the bound object; nullopt: an error
};

std::string multipartBody() {
  // The text before the first delimiter and after the closing one is ignored. The password holds a
  // line break, a semicolon and a quote, which must not end the value because no delimiter follows
  // them. The part with a filename is left out of the result, and the second email loses to the
  // first.
  return "preamble\r\n"
         "--XyZ\r\n"
         "Content-Disposition: form-data; name=\"email\"\r\n\r\n"
         "a@b.c\r\n"
         "--XyZ\r\n"
         "content-disposition: form-data; name=\"password\"\r\n"
         "Content-Type: text/plain\r\n\r\n"
         "p\r\nw;\"d\r\n"
         "--XyZ\r\n"
         "Content-Disposition: form-data; name=\"upload\"; filename=\"a.txt\"\r\n\r\n"
         "file data\r\n"
         "--XyZ\r\n"
         "Content-Disposition: form-data; name=\"email\"\r\n\r\n"
         "second@b.c\r\n"
         "--XyZ--\r\nepilogue";
}

TEST(HttpBindBody, ByContentType) {
  const std::vector<BindCase> cases = {
      {"json", "application/json", R"({"email":"a@b.c","n":1})", R"({"email":"a@b.c","n":1})"},
      {"json with charset and case", "Application/JSON; Charset=UTF-8", R"({"a":"b"})",
       R"({"a":"b"})"},
      {"vendor json", "application/vnd.api+json", R"({"a":1})", R"({"a":1})"},
      {"json array", "application/json", "[1,2]", std::nullopt},
      {"json scalar", "application/json", "\"x\"", std::nullopt},
      {"json truncated", "application/json", R"({"a":)", std::nullopt},
      {"json empty", "application/json", "", std::nullopt},
      {"json invalid utf-8", "application/json", "{\"a\":\"\xff\"}", std::nullopt},
      {"form", "application/x-www-form-urlencoded", "email=a%40b.c&password=x+y&email=z",
       R"({"email":"a@b.c","password":"x y"})"},
      {"form with charset", "application/x-www-form-urlencoded; charset=utf-8", "a=1",
       R"({"a":"1"})"},
      {"form empty", "application/x-www-form-urlencoded", "", "{}"},
      {"multipart", "multipart/form-data; boundary=XyZ", multipartBody(),
       R"({"email":"a@b.c","password":"p\r\nw;\"d"})"},
      {"multipart quoted boundary", "multipart/form-data; boundary=\"XyZ\"", multipartBody(),
       R"({"email":"a@b.c","password":"p\r\nw;\"d"})"},
      {"multipart wrong boundary", "multipart/form-data; boundary=other", multipartBody(),
       std::nullopt},
      {"multipart no boundary", "multipart/form-data", multipartBody(), std::nullopt},
      {"multipart unterminated", "multipart/form-data; boundary=XyZ",
       "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nvalue", std::nullopt},
      {"multipart bad part header", "multipart/form-data; boundary=XyZ",
       "--XyZ\r\nno colon here\r\n\r\nv\r\n--XyZ--", std::nullopt},
      {"no content type", "", R"({"a":1})", std::nullopt},
      {"text/plain", "text/plain", "a=1", std::nullopt},
      {"malformed content type", "application/json; charset", R"({"a":1})", std::nullopt},
  };
  for (const BindCase& tc : cases) {
    auto r = BindBody(tc.contentType, tc.body);
    if (!tc.expected) {
      EXPECT_FALSE(r) << tc.name;
      // An error case ends here, because the result then holds no object for the comparison below.
      continue;
    }
    ASSERT_TRUE(r) << tc.name << ": " << r.error().text();
    // Both sides are compared as JSON values, so the order of the members and the spacing in the
    // expected text do not matter.
    EXPECT_EQ(boost::json::value(*r), boost::json::parse(*tc.expected)) << tc.name;
  }
}

TEST_F(ContextFixture, BindBodyReadsTheRequestsContentType) {
  // The password contains the form format's own separators and a space, so it comes back whole
  // only if it is escaped on sending and decoded after the split into fields.
  Context c = make(Req("POST", "/").form({{"email", "a@b.c"}, {"password", "p&=ss word"}}));
  auto r = c.bindBody();
  ASSERT_TRUE(r);
  EXPECT_EQ(boost::json::value(*r), boost::json::parse(R"({"email":"a@b.c","password":"p&=ss word"})"));
  // The body is good JSON, but no content type is named for it, and binding does not guess one
  // from the text.
  Context none = make(Req("POST", "/").body(R"({"a":1})"));
  EXPECT_FALSE(none.bindBody());
}

}  // namespace
}  // namespace qel::http
