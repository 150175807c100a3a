// The three product description endpoints in process over the real route registration, the
// demo data of a test MariaDB and the fake Responses API: query and body parsing, answers,
// translated errors.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "api/request_locals.hpp"
#include "api/routes.hpp"
#include "model/product_description_row.hpp"
#include "support/endpoint_services.hpp"
#include "support/fake_openai.hpp"
#include "support/http_call.hpp"
#include "support/test_db.hpp"

namespace qel::api {
namespace {

namespace json = boost::json;
using test::CallRouter;
using test::FakeOpenAI;
using test::JsonBody;
using test::Req;

// The expected messages below are the English wordings and are compared whole. They hold for
// requests sent through call(), which asks for English; a test in another language writes its own
// expected text.
constexpr std::string_view kBase = "/api/v1/restricted/product-description";
constexpr const char* kSaved = "The product description has been saved.";
constexpr const char* kBadAttribute = "A request parameter is invalid.";
constexpr const char* kInvalidBody = "The request body is invalid.";
constexpr const char* kNotAuthenticated = "You are not signed in.";
constexpr const char* kBadField = "This field cannot be updated.";
constexpr const char* kInvalidHTML = "The text is not valid HTML.";
constexpr const char* kInternal = "An internal server error occurred. Please try again later.";
constexpr const char* kOpenAIFail =
    "The translation service did not respond properly. Please try again later.";
constexpr const char* kOpenAIBadOutput =
    "The translation service returned an answer in an unexpected format. Please try again.";

// Requests go straight into router_ through CallRouter, so no server process or port of the API is
// involved. SetUp makes product 900 a copy of product 1, points the translation client at fake_,
// then builds the services and registers the routes. The helpers send signed-in English requests
// by default, and storedName() looks past the handlers at the table. Rows from 900 upwards belong
// to these tests, which is why one test can create 901 while another relies on it being absent.
class ProductEndpointsTest : public qel::testing::SeededDbTest {
 protected:
  void SetUp() override {
    qel::testing::SeededDbTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // Fresh copies of the demo rows for every test.
    ASSERT_TRUE(db().exec("DELETE FROM ps_product_lang WHERE id_product >= 900"));
    // The copy takes every shop and language row of product 1, so the texts expected for 900 are
    // those of the demo product. The columns are matched by position: 900 stands in the place of
    // id_product, and the rest must follow the order of the table.
    ASSERT_TRUE(db().exec(
        "INSERT INTO ps_product_lang SELECT 900, id_shop, id_lang, description, "
        "description_short, link_rewrite, meta_description, meta_keywords, meta_title, name, "
        "available_now, available_later, delivery_in_stock, delivery_out_stock, `usage` "
        "FROM ps_product_lang WHERE id_product = 1"));
    // The service reads its client settings from the process environment when registered.
    setenv("OPENAI_API_KEY", FakeOpenAI::kAPIKey, 1);
    // fake_ is a member and already exists here, so its address is known. The variables have to be
    // set before the routes are registered further down.
    setenv("OPENAI_BASE_URL", fake_.baseURL().c_str(), 1);
    // No background load of the search index: names are then matched by a scan (the index
    // itself is tested against the database on its own).
    setenv("PRODUCT_SEARCH_SYNC_INTERVAL", "0", 1);
    env_ = std::make_unique<test::EndpointServices>(cfg_, db().pool());
    // The tests compare translated messages word for word, so the translations are loaded before
    // any request is made.
    ASSERT_TRUE(env_->langs().LoadTranslations());
    router_.use(LanguageMiddleware(env_->services()));
    http::Group restricted = router_.group("/api/v1/restricted");
    // Stands in for the authentication middleware: the signed-in editor, when the test names
    // one (the role rule itself is tested over the real middleware elsewhere).
    restricted.use([](http::Context& c) -> Task<Result<void>> {
      // A request without the header is not refused here. It goes on with no user set, which lets
      // the tests see the guard of the routes themselves answer 401.
      if (std::string_view u = c.header("X-Test-User"); !u.empty()) {
        Locals(c).userID = std::stoull(std::string(u));
        // userID is dereferenced here, so the assignment on the line before has to come first.
        Locals(c).user = model::UserSession{.UserID = *Locals(c).userID, .Role = "editor"};
      }
      co_return co_await c.next();
    });
    // The nested group inherits the middleware added to restricted, so the user is in place when
    // the guard of the product routes looks for it.
    http::Group pd = restricted.group("/product-description");
    ProductDescriptionHandlerRoutes(pd, env_->services());
  }
  void TearDown() override {
    // The environment belongs to the whole process, so the settings would otherwise leak into
    // later tests and point them at a fake that no longer exists. Unsetting a variable that was
    // never set does nothing, so this also works after an early return from SetUp.
    unsetenv("OPENAI_API_KEY");
    unsetenv("OPENAI_BASE_URL");
    unsetenv("PRODUCT_SEARCH_SYNC_INTERVAL");
  }

  // The request is taken by value because headers are added to it. A test that needs another
  // language builds its request and uses CallRouter directly, since this helper adds "en".
  http::Response call(Req r, bool signedIn = true) {
    r.header("Accept-Language", "en");
    if (signedIn) r.header("X-Test-User", "7");
    return CallRouter(router_, r);
  }
  // The query is appended as it stands, without encoding, so a test decides itself whether a plus
  // sign arrives as "+" or as "%2B".
  http::Response get(const std::string& query, bool signedIn = true) {
    return call(Req("GET", std::string(kBase) + "/get-product-description?" + query), signedIn);
  }
  // This helper always signs in; the test of refused users therefore builds its POST by hand. An
  // empty contentType serves as the case of a request without one.
  http::Response save(const std::string& query, const std::string& body,
                      const std::string& contentType = "application/json") {
    return call(Req("POST", std::string(kBase) + "/save-product-description?" + query)
                    .body(body, contentType));
  }
  http::Response translate(const std::string& query) {
    return call(Req("GET", std::string(kBase) + "/translate-product-description?" + query));
  }
  // A body without an error gives a marker string holding that body instead of an exception, so a
  // failed comparison shows what was really answered. The size check requires "error" to be the
  // only member.
  static std::string errorOf(const http::Response& res) {
    json::value v = JsonBody(res);
    if (!v.is_object() || !v.as_object().contains("error")) return "<no error: " + res.body + ">";
    EXPECT_EQ(v.as_object().size(), 1u);
    return std::string(v.at("error").as_string());
  }
  // The name is read from the table and not through the endpoint, so a save is checked
  // independently of the read handler. The shop is fixed at 1, and "<no row>" tells a missing row
  // from an empty name.
  std::string storedName(std::uint64_t product, std::uint64_t lang) {
    auto row = db().pool().queryOne(
        "SELECT name FROM ps_product_lang WHERE id_product = ? AND id_shop = 1 AND id_lang = ?",
        {product, lang});
    return row ? row->str(0) : "<no row>";
  }

  // Members are destroyed in reverse order: first the router with its handlers, then the services
  // they were registered with, then the configuration and the fake. Moving router_ above env_
  // would let the handlers outlive their services.
  FakeOpenAI fake_;
  config::Config cfg_;
  std::unique_ptr<test::EndpointServices> env_;
  http::Router router_;
};

TEST_F(ProductEndpointsTest, GetAnswersTheRecordWithItsKeysInOrder) {
  auto res = get("productID=900&productShopID=1&productLangID=2");
  ASSERT_EQ(res.status, 200) << res.body;
  EXPECT_EQ(test::Header(res, "Content-Type"), "application/json; charset=utf-8");
  json::object o = JsonBody(res).as_object();
  std::vector<std::string> keys;
  // Boost.JSON keeps members in the order of the parsed text, but comparing two objects ignores
  // that order. Collecting the keys in a vector is what makes their order part of the test.
  for (const auto& m : o) keys.emplace_back(m.key());
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "product_id", "shop_id", "lang_id", "description", "description_short",
                      "link_rewrite", "meta_description", "meta_keywords", "meta_title", "name",
                      "available_now", "available_later", "delivery_in_stock",
                      "delivery_out_stock", "usage"}));
  // to_number accepts whichever integer kind the parser chose. Small positive numbers are parsed
  // as signed, so as_uint64() would throw here.
  EXPECT_EQ(o.at("product_id").to_number<std::uint64_t>(), 900u);
  EXPECT_EQ(o.at("lang_id").to_number<std::uint64_t>(), 2u);
  EXPECT_EQ(o.at("name").as_string(), "Ceramic mug with handle");
  EXPECT_EQ(o.at("link_rewrite").as_string(), "ceramic-mug-with-handle");
}

TEST_F(ProductEndpointsTest, QueryIds) {
  // The rows mark the border between a malformed id and a well-formed one with no row. Leading
  // zeros and an encoded plus sign are accepted, while spaces, fractions, hexadecimal and minus
  // signs give 400. The largest signed 64-bit number, 9223372036854775807, passes parsing and
  // fails only at the lookup with 500; one more is already refused with 400.
  struct Case {
    std::string query;
    int status;
    const char* error;  // nullptr: success
  } cases[] = {
      {"productID=900&productShopID=1&productLangID=1", 200, nullptr},
      {"productID=000900&productShopID=01&productLangID=1", 200, nullptr},
      {"productID=%2B900&productShopID=1&productLangID=1", 200, nullptr},
      {"productLangID=1&productShopID=1&productID=900", 200, nullptr},
      {"productID=900&productLangID=1", 400, kBadAttribute},
      {"productID=900&productShopID=&productLangID=1", 400, kBadAttribute},
      {"productID=abc&productShopID=1&productLangID=1", 400, kBadAttribute},
      {"productID=900.0&productShopID=1&productLangID=1", 400, kBadAttribute},
      {"productID=0x384&productShopID=1&productLangID=1", 400, kBadAttribute},
      {"productID=%20900&productShopID=1&productLangID=1", 400, kBadAttribute},
      {"productID=900%20&productShopID=1&productLangID=1", 400, kBadAttribute},
      {"productID=+900&productShopID=1&productLangID=1", 400, kBadAttribute},  // '+' is a space
      {"productID=-900&productShopID=1&productLangID=1", 400, kBadAttribute},
      {"productID=--9&productShopID=1&productLangID=1", 400, kBadAttribute},
      {"productID=%2B-9&productShopID=1&productLangID=1", 400, kBadAttribute},
      {"productID=9223372036854775808&productShopID=1&productLangID=1", 400, kBadAttribute},
      {"productID=9223372036854775807&productShopID=1&productLangID=1", 500, kInternal},
      {"productID=901&productShopID=1&productLangID=1", 500, kInternal},  // no such row
      {"productID=900&productShopID=1&productLangID=3", 500, kInternal},
  };
  for (const auto& c : cases) {
    auto res = get(c.query);
    EXPECT_EQ(res.status, c.status) << c.query << ": " << res.body;
    if (c.error) {
      EXPECT_EQ(errorOf(res), c.error) << c.query;
    }
  }
}

// The role guard registered with the routes fails closed: no account in the request, no
// product text, whatever reaches the handlers.
TEST_F(ProductEndpointsTest, WithoutASignedInUserEveryEndpointIsRefused) {
  // The same ids succeed for a signed-in user, so the 401 answers below cannot come from a bad
  // parameter.
  std::string q = "productID=900&productShopID=1&productLangID=1";
  auto g = get(q, false);
  EXPECT_EQ(g.status, 401);
  EXPECT_EQ(errorOf(g), kNotAuthenticated);
  // An empty object is a body that a signed-in save accepts, which leaves the missing user as the
  // only reason for refusal.
  auto s = call(Req("POST", std::string(kBase) + "/save-product-description?" + q).json("{}"),
                false);
  EXPECT_EQ(s.status, 401);
  EXPECT_EQ(errorOf(s), kNotAuthenticated);
  auto t = call(Req("GET", std::string(kBase) +
                               "/translate-product-description?productID=900&productShopID=1&"
                               "productFromLangID=1&productToLangID=2"),
                false);
  EXPECT_EQ(t.status, 401);
  EXPECT_EQ(errorOf(t), kNotAuthenticated);
}

TEST_F(ProductEndpointsTest, SaveBodies) {
  const std::string q = "productID=900&productShopID=1&productLangID=1";
  // Where a row is wrong in several ways, the expected message shows which check comes first: an
  // id of "x" with a broken body and a text/plain type is reported as a bad parameter. In the link
  // with a tab, the raw string holds a JSON escape, so the server sees a real tab inside
  // "javascript"; in the next row a character reference stands for the letter "a". Both must be
  // recognised as script links despite the disguise.
  struct Case {
    std::string why, query, body, contentType;
    int status;
    const char* message;  // expected error, or nullptr for the success message
  } cases[] = {
      {"malformed JSON", q, R"({"name": )", "application/json", 400, kInvalidBody},
      {"text/plain", q, R"({"name":"x"})", "text/plain", 400, kInvalidBody},
      {"no content type", q, R"({"name":"x"})", "", 400, kInvalidBody},
      {"array body", q, R"(["name"])", "application/json", 400, kInvalidBody},
      {"number member", q, R"({"name": 5})", "application/json", 400, kInvalidBody},
      {"null member", q, R"({"name": null})", "application/json", 400, kInvalidBody},
      {"bad id before bad body", "productID=x&productShopID=1&productLangID=1", "{", "text/plain",
       400, kBadAttribute},
      {"key member", q, R"({"lang_id": "2"})", "application/json", 400, kBadField},
      {"read-only with broken markup", q, R"({"link_rewrite":"x","description":"x"})",
       "application/json", 400, kBadField},
      {"broken markup", q, R"({"description": "<p>open"})", "application/json", 400,
       kInvalidHTML},
      {"empty object", q, "{}", "application/json", 200, nullptr},
      {"image with an error handler", q,
       R"({"description": "<img src=\"x\" onerror=\"alert(document.domain)\"/>"})",
       "application/json", 400, kInvalidHTML},
      {"script element", q, R"({"usage": "<p>x</p><SCRIPT>alert(1)</SCRIPT>"})",
       "application/json", 400, kInvalidHTML},
      {"iframe", q, R"({"description_short": "<iframe src=\"https://x.example/\"></iframe>"})",
       "application/json", 400, kInvalidHTML},
      {"javascript link with a tab", q,
       R"({"description": "<a href=\"java\tscript:alert(1)\">x</a>"})", "application/json", 400,
       kInvalidHTML},
      {"javascript link by reference", q,
       R"({"description": "<a href=\"jav&#x61;script:alert(1)\">x</a>"})", "application/json",
       400, kInvalidHTML},
      {"tag in a plain field", q, R"({"name": "<b>Kubek</b>"})", "application/json", 400,
       "The field name cannot contain the characters < or >."},
      {"name of 200 characters", q, R"({"name": ")" + std::string(200, 'x') + R"("})",
       "application/json", 400, "The text of the field name is too long."},
      {"meta description of 513 characters", q,
       R"({"meta_description": ")" + std::string(513, 'x') + R"("})", "application/json", 400,
       "The text of the field meta_description is too long."},
  };
  for (const auto& c : cases) {
    auto res = save(c.query, c.body, c.contentType);
    EXPECT_EQ(res.status, c.status) << c.why << ": " << res.body;
    if (c.message) {
      EXPECT_EQ(errorOf(res), c.message) << c.why;
    } else {
      // The extra parentheses keep the commas inside the braces from splitting the macro
      // arguments. Comparing the whole value also rules out further members.
      EXPECT_EQ(JsonBody(res), (json::value{{"message", kSaved}})) << c.why;
    }
  }
  // One row, the empty object, does succeed, so this also shows that a field absent from the body
  // keeps its stored text.
  EXPECT_EQ(storedName(900, 1), "Kubek ceramiczny z uchem");  // nothing above wrote a name
}

TEST_F(ProductEndpointsTest, SaveWritesAndAnswersInTheRequestLanguage) {
  // The language id in the query chooses the row, and Accept-Language chooses the wording of the
  // answer. Here the Polish row is saved while the message comes back in English.
  auto res = save("productID=900&productShopID=1&productLangID=1",
                  R"({"name":"Nowy kubek","description":"<p>Nowy <b>opis</b></p>"})");
  ASSERT_EQ(res.status, 200) << res.body;
  EXPECT_EQ(JsonBody(res), (json::value{{"message", kSaved}}));
  EXPECT_EQ(storedName(900, 1), "Nowy kubek");

  // A form body binds too; a Polish request gets the Polish message.
  auto pl = CallRouter(
      router_, Req("POST", std::string(kBase) +
                               "/save-product-description?productID=901&productShopID=1&"
                               "productLangID=1")
                   .header("X-Test-User", "7")
                   .header("Accept-Language", "pl")
                   .form({{"name", "Formularz"}}));
  ASSERT_EQ(pl.status, 200) << pl.body;
  EXPECT_EQ(JsonBody(pl), (json::value{{"message", "Opis produktu został zapisany."}}));
  EXPECT_EQ(storedName(901, 1), "Formularz");  // the missing row was created
}

// A refused field is named in the request's language; the text at the limit is saved whole.
TEST_F(ProductEndpointsTest, FieldRefusalsNameTheFieldInTheRequestLanguage) {
  // This goes around call(), which would add an English Accept-Language header to the Polish one.
  auto polish = [&](const std::string& body) {
    return CallRouter(router_, Req("POST", std::string(kBase) +
                                               "/save-product-description?productID=900&"
                                               "productShopID=1&productLangID=1")
                                   .header("X-Test-User", "7")
                                   .header("Accept-Language", "pl")
                                   .json(body));
  };
  auto tooLong = polish(R"({"meta_title": ")" + std::string(129, 't') + R"("})");
  EXPECT_EQ(tooLong.status, 400);
  EXPECT_EQ(errorOf(tooLong), "Tekst w polu meta_title jest za długi.");
  // A single ">" that belongs to no tag is enough for a refusal in a plain field.
  auto markup = polish(R"({"available_now": "a > b"})");
  EXPECT_EQ(markup.status, 400);
  EXPECT_EQ(errorOf(markup), "Pole available_now nie może zawierać znaków < ani >.");

  // The letter takes two bytes in UTF-8, so 128 of them make 256 bytes. A limit that counted bytes
  // would refuse this text, although it has no more than 128 characters.
  std::string longest;
  for (int i = 0; i < 128; ++i) longest += "\u017c";  // 128 characters, 256 bytes
  auto saved = polish(R"({"name": ")" + longest + R"("})");
  ASSERT_EQ(saved.status, 200) << saved.body;
  std::string stored = storedName(900, 1);
  EXPECT_EQ(stored.size(), 256u);
  // The first two bytes are the UTF-8 form of the letter, which shows that the text was neither
  // cut nor encoded a second time on its way to the table.
  EXPECT_EQ(stored.substr(0, 2), "\xC5\xBC");
}

TEST_F(ProductEndpointsTest, TranslateAnswersTheSourceKeyWithTranslatedTexts) {
  // Without a set answer the fake returns the texts marked with "[en]". The answer keeps the
  // source language id 1 and the source link_rewrite, so only texts such as the name change.
  auto res = translate("productID=900&productShopID=1&productFromLangID=1&productToLangID=2");
  ASSERT_EQ(res.status, 200) << res.body;
  json::object o = JsonBody(res).as_object();
  EXPECT_EQ(o.at("lang_id").to_number<std::uint64_t>(), 1u);
  EXPECT_EQ(o.at("name").as_string(), "[en] Kubek ceramiczny z uchem");
  EXPECT_EQ(o.at("link_rewrite").as_string(), "kubek-ceramiczny-z-uchem");
  EXPECT_EQ(storedName(900, 2), "Ceramic mug with handle");  // nothing stored
  // The fields travel together in one model call, not in one call each.
  ASSERT_EQ(fake_.requests().size(), 1u);
}

TEST_F(ProductEndpointsTest, TranslateErrors) {
  // The string ends with an open parameter, so each case only appends the target language id.
  const std::string q = "productID=900&productShopID=1&productFromLangID=1&productToLangID=";
  auto missing = translate("productID=900&productShopID=1&productFromLangID=1");
  EXPECT_EQ(missing.status, 400);
  EXPECT_EQ(errorOf(missing), kBadAttribute);
  auto noLang = translate(q + "99");
  EXPECT_EQ(noLang.status, 500);
  EXPECT_EQ(errorOf(noLang), kInternal);
  // Both failures above must be found before the model is asked, so that a hopeless request costs
  // no call.
  EXPECT_TRUE(fake_.requests().empty());

  // An error status from the model becomes 503 with the message about a service that did not
  // respond properly, and the model's own text "boom" is not passed on.
  fake_.SetAnswer(500, R"({"error":{"message":"boom","type":"server_error"}})");
  auto down = translate(q + "2");
  EXPECT_EQ(down.status, 503);
  EXPECT_EQ(errorOf(down), kOpenAIFail);

  // Here the call itself succeeds with 200 and a completed status, but the text lacks the expected
  // blocks. The status is again 503, and only the message tells this case from the one before.
  fake_.SetAnswer(200, FakeOpenAI::ResponseBody("completed", {{"no blocks at all"}}));
  auto bad = translate(q + "2");
  EXPECT_EQ(bad.status, 503);
  EXPECT_EQ(errorOf(bad), kOpenAIBadOutput);
}

// --- conditional reads and saves ---------------------------------------------------------------

TEST_F(ProductEndpointsTest, TheReadIsTaggedAndRevalidated) {
  const std::string q = "productID=900&productShopID=1&productLangID=2";
  auto first = get(q);
  ASSERT_EQ(first.status, 200) << first.body;
  std::string tag(test::Header(first, "ETag"));
  // The length counts the two quotation marks that belong to an entity tag, which leaves 32
  // characters between them.
  ASSERT_EQ(tag.size(), 34u) << tag;
  EXPECT_EQ(test::Header(first, "Cache-Control"), "private, no-cache");

  // If-None-Match uses weak comparison, so the W/ form matches too, as do a list containing the
  // tag and "*". A value that is not a tag is treated as no match and gives the full answer, not
  // an error.
  struct Case {
    std::string ifNoneMatch;
    int status;
  } cases[] = {{tag, 304}, {"\"other\", " + tag, 304}, {"W/" + tag, 304}, {"*", 304},
               {"\"other\"", 200}, {"garbage", 200}};
  for (const auto& c : cases) {
    auto res = call(Req("GET", std::string(kBase) + "/get-product-description?" + q)
                        .header("If-None-Match", c.ifNoneMatch));
    EXPECT_EQ(res.status, c.status) << c.ifNoneMatch;
    // The tag is sent with 304 as well as with 200, so a client can go on using it after either
    // answer.
    EXPECT_EQ(test::Header(res, "ETag"), tag);
    if (c.status == 304) {
      EXPECT_TRUE(res.body.empty());
    }
  }
}

TEST_F(ProductEndpointsTest, SaveWithIfMatchAnswers412WithTheCurrentTexts) {
  const std::string q = "productID=900&productShopID=1&productLangID=2";
  // The tag is taken before the first save and used again after it, which plays a second editor
  // who loaded the text before the first one saved.
  std::string tag(test::Header(get(q), "ETag"));
  auto conditional = [&](const std::string& ifMatch, const std::string& body) {
    return call(Req("POST", std::string(kBase) + "/save-product-description?" + q)
                    .header("If-Match", ifMatch)
                    .json(body));
  };
  auto saved = conditional(tag, R"({"name":"Mine"})");
  ASSERT_EQ(saved.status, 200) << saved.body;
  EXPECT_EQ(JsonBody(saved), (json::value{{"message", kSaved}}));
  std::string newTag(test::Header(saved, "ETag"));
  EXPECT_NE(newTag, tag);
  EXPECT_EQ(test::Header(get(q), "ETag"), newTag);  // the answer's tag is the stored one

  // The old tag no longer matches once "Mine" is stored. The refusal brings the current record
  // with its tag, so the client can continue without another read, and "Theirs" is not written.
  auto stale = conditional(tag, R"({"name":"Theirs"})");
  ASSERT_EQ(stale.status, 412) << stale.body;
  EXPECT_EQ(test::Header(stale, "ETag"), newTag);
  EXPECT_EQ(JsonBody(stale), JsonBody(get(q)));  // the shape of the read
  EXPECT_EQ(storedName(900, 2), "Mine");

  // A missing row has no tag: nothing to match, nothing created.
  auto missing = call(Req("POST", std::string(kBase) +
                                      "/save-product-description?productID=950&productShopID=1&"
                                      "productLangID=1")
                          .header("If-Match", "*")
                          .json(R"({"name":"x"})"));
  // "*" matches any existing row, so only the absence of the row can cause this 412. As there is
  // no current text to send, the body is an error message instead of a record.
  EXPECT_EQ(missing.status, 412);
  EXPECT_EQ(errorOf(missing), "The text was changed or removed in the meantime. Load it again.");
  EXPECT_EQ(storedName(950, 1), "<no row>");

  // Without If-Match a save goes through as before, and checks still come first.
  EXPECT_EQ(save(q, R"({"name":"Anyway"})").status, 200);
  // "*" would match this existing row, so the 400 can only come from the key member in the body.
  EXPECT_EQ(conditional("*", R"({"lang_id":"1"})").status, 400);
}

// --- search, history, restore -----------------------------------------------------------------

TEST_F(ProductEndpointsTest, SearchAnswersMatchesAndRefusesBadPaging) {
  // The words match in the middle of "Ceramic mug with handle" and regardless of case. Products 1
  // and 900 both fit, so a limit of 1 returns the first and sets has_more.
  auto res = call(Req("GET", std::string(kBase) +
                                 "/search?q=MUG%20with&productShopID=1&productLangID=2&limit=1"));
  ASSERT_EQ(res.status, 200) << res.body;
  json::object o = JsonBody(res).as_object();
  ASSERT_EQ(o.at("matches").as_array().size(), 1u);
  // The name comes from the requested language 2, while lang_ids lists each language the product
  // has a row for.
  EXPECT_EQ(o.at("matches").at(0), json::parse(R"({"product_id":1,"shop_id":1,
      "name":"Ceramic mug with handle","lang_ids":[1,2]})"));
  EXPECT_EQ(o.at("has_more"), json::value(true));  // 900 is a copy of 1

  // The query text may be missing or empty, but the shop may not be missing. The rows fix the
  // limit to the range 1 to 100, with 0 and 101 refused, and an empty limit is an error and not
  // the default. A search text of 256 characters is too long.
  struct Case {
    std::string query;
    int status;
  } cases[] = {
      {"productShopID=1&productLangID=2", 200},
      {"q=&productShopID=1&productLangID=2&limit=100&offset=0", 200},
      {"q=x&productLangID=2", 400},
      {"q=x&productShopID=1&productLangID=2&limit=0", 400},
      {"q=x&productShopID=1&productLangID=2&limit=101", 400},
      {"q=x&productShopID=1&productLangID=2&limit=", 400},
      {"q=x&productShopID=1&productLangID=2&offset=-1", 400},
      {"q=x&productShopID=1&productLangID=2&offset=1.5", 400},
      {"q=" + std::string(256, 'a') + "&productShopID=1&productLangID=2", 400},
  };
  for (const auto& c : cases) {
    auto r = call(Req("GET", std::string(kBase) + "/search?" + c.query));
    EXPECT_EQ(r.status, c.status) << c.query << " " << r.body;
    if (c.status == 400) {
      EXPECT_EQ(errorOf(r), kBadAttribute);
    }
  }
}

TEST_F(ProductEndpointsTest, HistoryAndRestore) {
  const std::string q = "productID=900&productShopID=1&productLangID=2";
  ASSERT_TRUE(db().exec("DELETE FROM qel_product_history"));  // left by earlier saves
  // The two saves leave two entries, from the demo name to "Second" and from "Second" to "Third".
  // Entries come newest first, so a page of one holds the latter.
  ASSERT_EQ(save(q, R"({"name":"Second"})").status, 200);
  ASSERT_EQ(save(q, R"({"name":"Third"})").status, 200);
  auto page = call(Req("GET", std::string(kBase) + "/history?" + q + "&limit=1"));
  ASSERT_EQ(page.status, 200) << page.body;
  json::object o = JsonBody(page).as_object();
  ASSERT_EQ(o.at("entries").as_array().size(), 1u);
  json::object newest = o.at("entries").at(0).as_object();
  EXPECT_EQ(newest.at("field").as_string(), "name");
  EXPECT_EQ(newest.at("old_text").as_string(), "Second");
  EXPECT_EQ(newest.at("new_text").as_string(), "Third");
  // The 7 is the user id that call() puts into the X-Test-User header.
  EXPECT_EQ(newest.at("account_id").to_number<std::uint64_t>(), 7u);
  EXPECT_EQ(o.at("has_more"), json::value(true));
  // The cursor of one page is passed as "before" to get the next. The second page holds the one
  // older entry, and its null cursor together with a false has_more marks the end.
  std::uint64_t cursor = o.at("next_before").to_number<std::uint64_t>();
  auto older = JsonBody(call(Req("GET", std::string(kBase) + "/history?" + q +
                                            "&before=" + std::to_string(cursor))));
  ASSERT_EQ(older.at("entries").as_array().size(), 1u);
  EXPECT_EQ(older.at("entries").at(0).at("old_text").as_string(), "Ceramic mug with handle");
  EXPECT_EQ(older.at("has_more"), json::value(false));
  EXPECT_EQ(older.at("next_before"), json::value(nullptr));
  EXPECT_EQ(call(Req("GET", std::string(kBase) + "/history?" + q + "&limit=101")).status, 400);

  // An empty ifMatch leaves the header out altogether, which makes the restore unconditional.
  auto restore = [&](std::uint64_t id, const std::string& ifMatch) {
    Req r("POST", std::string(kBase) + "/restore?" + q + "&historyID=" + std::to_string(id));
    if (!ifMatch.empty()) r.header("If-Match", ifMatch);
    return call(r);
  };
  // Restoring an entry puts back its old text. The oldest entry replaced the demo name, so the
  // name goes from "Third" straight back to "Ceramic mug with handle", passing over "Second".
  std::uint64_t oldest = older.at("entries").at(0).at("id").to_number<std::uint64_t>();
  EXPECT_EQ(restore(oldest, "\"stale\"").status, 412);
  EXPECT_EQ(storedName(900, 2), "Third");
  // The tag is read again after the refused restore, because the one that must match is that of
  // the text stored now.
  std::string tag(test::Header(get(q), "ETag"));
  auto restored = restore(oldest, tag);
  ASSERT_EQ(restored.status, 200) << restored.body;
  EXPECT_EQ(JsonBody(restored), (json::value{{"message", kSaved}}));
  EXPECT_EQ(test::Header(restored, "ETag"), test::Header(get(q), "ETag"));
  EXPECT_EQ(storedName(900, 2), "Ceramic mug with handle");

  // A well-formed id without an entry gives 404, while leaving historyID out altogether is a bad
  // request and gives 400.
  auto unknown = restore(999999, "");
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(errorOf(unknown), "This history entry was not found.");
  EXPECT_EQ(call(Req("POST", std::string(kBase) + "/restore?" + q)).status, 400);
}

// The model drops the <strong> of the description and adds a line break to the short one:
// the answer says so per field, and the usage field, kept intact, has an empty list.
TEST_F(ProductEndpointsTest, TranslateReportsTheMarkupTheModelBroke) {
  // The answer is built from the input of the real request and then damaged in two places, so the
  // markup not touched here comes back as it was sent.
  fake_.SetAnswerer([](const FakeOpenAI::Recorded& r) {
    std::string input(json::parse(r.body).at("input").as_string());
    std::string text = FakeOpenAI::EchoTranslation(input);
    // A text that is not found is left alone without an error. If the demo description changed,
    // the test would then fail at the expected differences and not here.
    auto replace = [&](std::string_view from, std::string_view to) {
      size_t at = text.find(from);
      if (at != std::string::npos) text.replace(at, from.size(), to);
    };
    // Only the tags go and the word stays, so the report must name a missing element and not a
    // missing text.
    replace("<strong>kamionki</strong>", "kamionki");
    replace("o pojemności", "o<br/>pojemności");
    return FakeOpenAI::Answer{200, FakeOpenAI::ResponseBody("completed", {{text}})};
  });
  auto res = translate("productID=900&productShopID=1&productFromLangID=1&productToLangID=2");
  ASSERT_EQ(res.status, 200) << res.body;
  json::object o = JsonBody(res).as_object();
  EXPECT_EQ(o.at("lang_id").to_number<std::uint64_t>(), 1u);  // the record's members as before
  // Paths count elements from 1 within their parent, so "p[1]/strong[1]" is the first strong
  // element of the first paragraph. A field without differences still appears, with an empty list.
  EXPECT_EQ(o.at("markup_differences"), json::parse(R"({
      "description": [{"kind":"element_missing","element":"strong","path":"p[1]/strong[1]"}],
      "description_short": [{"kind":"element_added","element":"br","path":"p[1]/br[1]"}],
      "usage": []})"));
}

}  // namespace
}  // namespace qel::api
