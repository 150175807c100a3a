// The language middleware and the three language endpoints, in process, against a real
// database: precedence of the language sources, malformed ids, envelopes and reloads, and all
// of it on an I/O thread without parking it.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <memory>
#include <string>
#include <vector>

#include "api/request_locals.hpp"
#include "api/routes.hpp"
#include "api/services.hpp"
#include "support/endpoint_services.hpp"
#include "support/http_call.hpp"
#include "support/io_thread_call.hpp"
#include "support/log_capture.hpp"
#include "support/test_db.hpp"

namespace qel::api {
namespace {

namespace json = boost::json;
using test::CallRouter;
using test::JsonBody;
using test::Req;

// pl 1 (default), en 2, de 3 (deleted), cs 4 (inactive); messages translated per language.
constexpr const char* kFixture = R"sql(
DELETE FROM qel_translations; DELETE FROM qel_scopes; DELETE FROM qel_components;
DELETE FROM qel_language;
INSERT INTO qel_language (id, created_at, updated_at, deleted_at, name, iso_code, lang_code,
  date_format, date_format_short, rtl, is_default, active, flag) VALUES
 (1, '2024-01-02 03:04:05.000', NULL, NULL, 'Polski', 'pl', 'pl-PL', 'dd.MM.yyyy', 'dd.MM', 0, 1, 1, 'pl'),
 (2, '2024-01-02 03:04:05.000', '2024-03-04 05:06:07.000', NULL, 'English', 'en', 'en-GB', 'MM/dd/yyyy', 'MM/dd', 0, 0, 1, 'gb'),
 (3, '2024-01-02 03:04:05.000', NULL, '2024-02-01 00:00:00.000', 'Deutsch', 'de', 'de-DE', 'd', 'd', 0, 0, 1, 'de'),
 (4, '2024-01-02 03:04:05.000', NULL, NULL, 'Cestina', 'cs', 'cs-CZ', 'd', 'd', 0, 0, 0, 'cz');
INSERT INTO qel_scopes (id, name) VALUES (1, 'Backend'), (2, 'Frontend');
INSERT INTO qel_components (id, name) VALUES (1, 'be'), (2, 'menu'), (3, 'buttons'), (4, 'menu,buttons');
INSERT INTO qel_translations (lang_id, scope_id, component_id, `key`, data) VALUES
 (1, 1, 1, 'message_ok', 'ok-pl'), (2, 1, 1, 'message_ok', 'ok-en'),
 (4, 1, 1, 'message_ok', 'ok-cs'),
 (1, 1, 1, 'translations_loaded', 'loaded-pl'), (2, 1, 1, 'translations_loaded', 'loaded-en'),
 (1, 1, 1, 'langs_loaded', 'reloaded-pl'),
 (1, 2, 2, 'home', 'Start'), (1, 2, 3, 'save', 'Zapisz'), (2, 2, 2, 'home', 'Home');
)sql";

// Each test here talks to router_, which SetUp builds in a fixed order: fixture rows, translations
// read into memory, middleware, the language endpoints, and last a /probe route that reports the
// chosen language. Language rows changed through db() show in the next request, while changed
// translations show only after a reload.
class I18nEndpoints : public testing::DbTest {
 protected:
  void SetUp() override {
    testing::DbTest::SetUp();
    // A skip or fatal failure in the base SetUp returns only from that function, so it has to be
    // asked for here; without this line the code below would use a database that may not exist.
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(db().exec(kFixture));
    env_ = std::make_unique<test::EndpointServices>(cfg_, db().pool());
    // Has to follow the fixture: the texts are copied into memory here, and rows inserted later
    // would stay unseen until a reload.
    ASSERT_TRUE(env_->langs().LoadTranslations());
    // Set on the router itself, not on the group, so that /probe goes through it just as the
    // /api/v1 endpoints do.
    router_.use(LanguageMiddleware(env_->services()));
    http::Group api = router_.group("/api/v1");
    InitLanguage(api, env_->services());
    // Shows what the middleware chose.
    router_.get("/probe", [](http::Context& c) {
      // An unset langID becomes JSON null, which lets a test tell "no language" from a numeric id.
      c.json(json::object{{"lang", Locals(c).langID ? json::value(*Locals(c).langID) : nullptr}});
      return Result<void>();
    });
  }

  json::value probe(const Req& r) { return JsonBody(CallRouter(router_, r)).at("lang"); }

  // Members are destroyed in reverse order: first the router, then the services its middleware and
  // endpoints were given, then the configuration. Keep router_ below env_.
  config::Config cfg_;
  std::unique_ptr<test::EndpointServices> env_;
  http::Router router_;
};

// The sources in a case mostly name different languages, so the id that comes back tells which one
// won. With query 2, cookie 4 and header cs (also 4), an answer of 2 can come only from the query.
TEST_F(I18nEndpoints, LanguageSourcesInOrderOfPrecedence) {
  struct Case {
    std::string name;
    Req req;
    std::int64_t want;  // 0: no language
  };
  auto get = [](std::string target) { return Req("GET", std::move(target)); };
  // An id that is missing (99) or deleted (3) does not end the search but hands over to the next
  // source, while the inactive language 4 is accepted. Headers match on the part before the
  // hyphen: en-US finds language 2 although its lang_code is en-GB, whereas en_GB is taken whole,
  // matches nothing and leaves the default 1. Not const, because the loop below adds the malformed
  // ids.
  std::vector<Case> cases = {
      {"nothing: the default", get("/probe"), 1},
      {"query", get("/probe?lang_id=2"), 2},
      {"query beats cookie and header",
       get("/probe?lang_id=2").cookie("lang_id", "4").header("Accept-Language", "cs"), 2},
      {"cookie beats header", get("/probe").cookie("lang_id", "4").header("Accept-Language", "en"),
       4},
      {"header", get("/probe").header("Accept-Language", "en-US,en;q=0.9"), 2},
      {"header upper case", get("/probe").header("Accept-Language", "EN"), 2},
      {"inactive language is used", get("/probe?lang_id=4"), 4},
      {"inactive by header", get("/probe").header("Accept-Language", "cs-CZ"), 4},
      {"leading zeros", get("/probe?lang_id=0002"), 2},
      {"deleted id falls to cookie", get("/probe?lang_id=3").cookie("lang_id", "2"), 2},
      {"missing id falls to header",
       get("/probe?lang_id=99").cookie("lang_id", "98").header("Accept-Language", "cs"), 4},
      {"deleted language by header: default", get("/probe").header("Accept-Language", "de"), 1},
      {"quality only: default", get("/probe").header("Accept-Language", ";q=0.5"), 1},
      {"asterisk: default", get("/probe").header("Accept-Language", "*"), 1},
      {"underscore is no separator", get("/probe").header("Accept-Language", "en_GB"), 1},
      {"empty query value", get("/probe?lang_id=").cookie("lang_id", "2"), 2},
  };
  // Ids must be plain decimal digits, above zero and within range. The two long numbers are 2^32
  // and 2^64 + 2; a parser that wrapped at 64 bits would read the second as 2 and choose English.
  for (std::string bad : {"0", "-1", "+2", "%202", "2%20", "2a", "abc", "4294967296",
                          "18446744073709551618", "0x2", "2.0"}) {
    // The cookie holds 4 and not 2, so that a lenient reading of "2a", "+2" or "2.0" as 2 gives a
    // different answer from a proper fall to the next source.
    cases.push_back(
        {"malformed query " + bad, get("/probe?lang_id=" + bad).cookie("lang_id", "4"), 4});
    // With no query the cookie is tried first, and its rejection must lead on to the header, where
    // en gives 2.
    cases.push_back({"malformed cookie " + bad,
                     get("/probe").cookie("lang_id", bad).header("Accept-Language", "en"), 2});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json::value lang = probe(c.req);
    if (c.want == 0) {
      EXPECT_TRUE(lang.is_null());
    } else {
      // Must be an ASSERT: to_number throws on a null, which would hide the value that was really
      // answered.
      ASSERT_TRUE(lang.is_number()) << json::serialize(lang);
      EXPECT_EQ(lang.to_number<std::int64_t>(), c.want);
    }
  }
}

// As the server runs them: on an I/O thread, where a call that would park the thread is
// refused (debug builds abort, release builds log it).
TEST_F(I18nEndpoints, OnAnIoThreadEveryLookupIsAwaited) {
  // Has to exist before the first request so that it catches what the calls log. In a release
  // build a refused call is merely logged, so the text checked at the end can be the sole sign of
  // it.
  test::LogCapture logs;
  struct Case {
    std::string name;
    Req req;
    int status;
    std::int64_t lang;  // of the probe; 0 for the endpoints
  };
  // The probe cases take the lookups one by one: by id, by a second id after the first proved
  // deleted, by header, and the default after a header that matched nothing. The rest run the
  // three endpoints.
  const std::vector<Case> cases = {
      {"query", Req("GET", "/probe?lang_id=2"), 200, 2},
      {"cookie after a deleted query id", Req("GET", "/probe?lang_id=3").cookie("lang_id", "4"),
       200, 4},
      {"header", Req("GET", "/probe").header("Accept-Language", "en-GB"), 200, 2},
      {"default after an unknown header", Req("GET", "/probe").header("Accept-Language", "xx"), 200,
       1},
      {"langs", Req("GET", "/api/v1/langs"), 200, 0},
      {"translations", Req("GET", "/api/v1/translations?lang_id=2"), 200, 0},
      {"reload", Req("GET", "/api/v1/translations/reload"), 200, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same router as in the other tests, but called from an I/O thread; plain CallRouter would
    // not show a parked one.
    http::Response res = test::CallRouterOnIoThread(router_, c.req);
    EXPECT_EQ(res.status, c.status) << res.body;
    // The endpoints' answers have no "lang" member, and at() throws on a missing key.
    if (c.lang != 0) {
      EXPECT_EQ(JsonBody(res).at("lang"), c.lang);
    }
  }
  EXPECT_EQ(logs.text().find("blocking call on an I/O thread"), std::string::npos) << logs.text();
}

// Clearing the default flag needs no reload, because the middleware looks the default up in the
// database. With xx matching nothing as well, no source is left, and the message is the bare key
// instead of a text such as ok-pl.
TEST_F(I18nEndpoints, NoLanguageAtAllLeavesKeys) {
  ASSERT_TRUE(db().exec("UPDATE qel_language SET is_default = 0"));
  EXPECT_TRUE(probe(Req("GET", "/probe").header("Accept-Language", "xx")).is_null());
  http::Response res = CallRouter(router_, Req("GET", "/api/v1/langs"));
  EXPECT_EQ(JsonBody(res).at("message"), "message_ok");
}

// Two of the four fixture languages qualify: 3 is deleted and 4 is inactive. The message is ok-en
// because lang_id=2 sets the request's language; it does not filter the list.
TEST_F(I18nEndpoints, LangsListsActiveLanguages) {
  http::Response res = CallRouter(router_, Req("GET", "/api/v1/langs?lang_id=2"));
  EXPECT_EQ(res.status, 200);
  json::value body = JsonBody(res);
  EXPECT_EQ(body.at("message"), "ok-en");
  EXPECT_EQ(body.at("count"), 2);
  const json::array& items = body.at("items").as_array();
  // An ASSERT, since items[1] is read below.
  ASSERT_EQ(items.size(), 2u);
  std::vector<std::string> keys;
  // Boost.JSON objects keep their members in insertion order, so comparing the vectors fixes the
  // order of the fields as well as their names.
  for (const auto& kv : items[1].as_object()) keys.emplace_back(kv.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "created_at", "updated_at", "name", "iso_code",
                                            "lang_code", "date_format", "date_format_short", "rtl",
                                            "is_default", "active", "flag"}));
  EXPECT_EQ(items[1].at("iso_code"), "en");
  EXPECT_FALSE(items[0].as_object().contains("deleted_at"));

  // With no active language left the request still succeeds: items must be an empty array, not
  // null, and count must be 0.
  ASSERT_TRUE(db().exec("UPDATE qel_language SET active = 0"));
  body = JsonBody(CallRouter(router_, Req("GET", "/api/v1/langs")));
  EXPECT_EQ(body.at("items"), json::array{});
  EXPECT_EQ(body.at("count"), 0);
}

// "c0,c1,...": a component_list of `n` names none of which exists.
std::string listOf(int n) {
  std::string out;
  // The comma goes before each name but the first, so listOf(3) is "c0,c1,c2" with no stray
  // separator that would add an empty name.
  for (int i = 0; i < n; ++i) out += (i ? ",c" : "c") + std::to_string(i);
  return out;
}

// The endpoint reads lang_id for itself, apart from the middleware: abc and 0 mean all languages
// here, while a negative, overflowing or deleted id is refused.
TEST_F(I18nEndpoints, TranslationsSelection) {
  struct Case {
    std::string query;
    int status;
    std::string items;  // serialized; "" when absent
  };
  // Nested as language id, scope, component, key. Names come out sorted: langs_loaded is inserted
  // after message_ok but stands before it. The comparison is on text, so a change of order fails
  // the test.
  const std::string all =
      R"({"1":{"Backend":{"be":{"langs_loaded":"reloaded-pl","message_ok":"ok-pl",)"
      R"("translations_loaded":"loaded-pl"}},"Frontend":{"buttons":{"save":"Zapisz"},)"
      R"("menu":{"home":"Start"}}},"2":{"Backend":{"be":{"message_ok":"ok-en",)"
      R"("translations_loaded":"loaded-en"}},"Frontend":{"menu":{"home":"Home"}}},)"
      R"("4":{"Backend":{"be":{"message_ok":"ok-cs"}}}})";
  // Also the answer when components or component_list come without a scope, as both are then
  // ignored.
  const std::string lang2 =
      R"({"2":{"Backend":{"be":{"message_ok":"ok-en","translations_loaded":"loaded-en"}},)"
      R"("Frontend":{"menu":{"home":"Home"}}}})";
  // The two filters differ on a miss. An unknown scope or component in components gives 400,
  // whereas component_list gives 200 with an empty scope, as for language 4, which has no Frontend
  // texts. The list may hold 32 names and 33 are refused, but empty names do not count: 32 commas
  // and then menu make 33 pieces and still pass. %2B2 decodes to +2, which this endpoint takes as
  // 2.
  const std::vector<Case> cases = {
      {"", 200, all},
      {"?lang_id=abc", 200, all},
      {"?lang_id=0&scope=Nope&components=x", 200, all},
      {"?lang_id=2", 200, lang2},
      {"?lang_id=%2B2", 200, lang2},
      {"?lang_id=2&components=menu", 200, lang2},
      {"?lang_id=1&scope=Frontend", 200,
       R"({"1":{"Frontend":{"buttons":{"save":"Zapisz"},"menu":{"home":"Start"}}}})"},
      {"?lang_id=1&scope=Frontend&components=menu", 200,
       R"({"1":{"Frontend":{"menu":{"home":"Start"}}}})"},
      // The whole value is one name, and no component of language 1 bears it.
      {"?lang_id=1&scope=Frontend&components=menu,buttons", 400, ""},
      {"?lang_id=-1", 400, ""},
      {"?lang_id=99999999999999999999", 400, ""},
      {"?lang_id=3", 400, ""},
      {"?lang_id=1&scope=Nope", 400, ""},
      {"?lang_id=2&scope=Frontend&components=buttons", 400, ""},
      // component_list: several components at once, in one language or in every one; a
      // language without a listed component (or the scope) is answered without it.
      {"?lang_id=0&scope=Frontend&component_list=menu,buttons", 200,
       R"({"1":{"Frontend":{"buttons":{"save":"Zapisz"},"menu":{"home":"Start"}}},)"
       R"("2":{"Frontend":{"menu":{"home":"Home"}}},"4":{"Frontend":{}}})"},
      {"?scope=Frontend&component_list=menu", 200,
       R"({"1":{"Frontend":{"menu":{"home":"Start"}}},"2":{"Frontend":{"menu":{"home":"Home"}}},)"
       R"("4":{"Frontend":{}}})"},
      {"?lang_id=2&scope=Frontend&component_list=buttons,menu", 200,
       R"({"2":{"Frontend":{"menu":{"home":"Home"}}}})"},
      {"?lang_id=1&scope=Frontend&component_list=,menu,,nope", 200,
       R"({"1":{"Frontend":{"menu":{"home":"Start"}}}})"},
      {"?lang_id=1&scope=Frontend&component_list=", 200, R"({"1":{"Frontend":{}}})"},
      {"?lang_id=1&scope=Nope&component_list=menu", 200, R"({"1":{"Nope":{}}})"},
      // The list takes the place of components; without a scope it is not used.
      {"?lang_id=1&scope=Frontend&components=nope&component_list=buttons", 200,
       R"({"1":{"Frontend":{"buttons":{"save":"Zapisz"}}}})"},
      {"?lang_id=2&component_list=nope", 200, lang2},
      {"?lang_id=3&scope=Frontend&component_list=menu", 400, ""},
      {"?lang_id=1&scope=Frontend&component_list=" + std::string(32, ',') + "menu", 200,
       R"({"1":{"Frontend":{"menu":{"home":"Start"}}}})"},
      {"?lang_id=1&scope=Frontend&component_list=" + listOf(32), 200, R"({"1":{"Frontend":{}}})"},
      {"?lang_id=1&scope=Frontend&component_list=" + listOf(33), 400, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    http::Response res = CallRouter(router_, Req("GET", "/api/v1/translations" + c.query));
    EXPECT_EQ(res.status, c.status);
    json::object body = JsonBody(res).as_object();
    if (c.status == 200) {
      EXPECT_EQ(json::serialize(body.at("items")), c.items);
      // The message follows the request language: lang_id of the query, else the default.
      EXPECT_TRUE(body.at("message") == "loaded-pl" || body.at("message") == "loaded-en");
    } else {
      // The fixture has no text for this key, so the key itself is the message. Comparing the
      // whole body also shows that a failure carries no items.
      EXPECT_EQ(json::serialize(body), R"({"message":"translations_not_loaded"})");
    }
    // Unlike /langs, this endpoint gives no count, whether it succeeds or fails.
    EXPECT_FALSE(body.contains("count"));
  }
}

TEST_F(I18nEndpoints, EmptyTranslatedMessageIsLeftOut) {
  ASSERT_TRUE(db().exec("UPDATE qel_translations SET data = '' WHERE `key` = 'message_ok'"));
  // The UPDATE alone changes nothing that is served; the dictionary in memory has to be read again
  // first.
  ASSERT_TRUE(RunSync(env_->langs().ReloadTranslationsAsync()));
  json::object body = JsonBody(CallRouter(router_, Req("GET", "/api/v1/langs"))).as_object();
  // An empty text is not the same as a missing one: a missing text falls back to the key, an empty
  // one removes the member from the answer.
  EXPECT_FALSE(body.contains("message"));
  EXPECT_TRUE(body.contains("items"));
}

TEST_F(I18nEndpoints, ReloadPicksUpChangedRows) {
  ASSERT_TRUE(
      db().exec("UPDATE qel_translations SET data = 'reloaded-pl v2' WHERE `key` = 'langs_loaded';"
                "DELETE FROM qel_translations WHERE `key` = 'save'"));
  http::Response res = CallRouter(router_, Req("GET", "/api/v1/translations/reload"));
  EXPECT_EQ(res.status, 200);
  // The answer's own message already comes from the new rows.
  EXPECT_EQ(json::serialize(JsonBody(res)),
            R"({"message":"reloaded-pl v2","items":{"status":"success"}})");
  // save was the sole key of the buttons component, so the component disappears along with its row
  // and just menu remains.
  res = CallRouter(router_, Req("GET", "/api/v1/translations?lang_id=1&scope=Frontend"));
  EXPECT_EQ(json::serialize(JsonBody(res).at("items")),
            R"({"1":{"Frontend":{"menu":{"home":"Start"}}}})");
}

TEST_F(I18nEndpoints, ReloadWithTheDatabaseDownKeepsServing) {
  // A copy, so the fixture's own database stays reachable while the second set of services is
  // pointed elsewhere.
  config::DatabaseConfig dead = db().config();
  dead.Port = 1;  // nothing listens there
  // Declared before deadEnv, which is given a reference to it, and so destroyed after it. Creating
  // it must succeed although nothing answers at that port.
  std::unique_ptr<db::Pool> deadPool = db::Pool::Lazy(dead);
  // LoadTranslations is not called for these services. The texts the last request gets are the
  // ones SetUp loaded through env_, so the dictionary is shared between the two.
  test::EndpointServices deadEnv(cfg_, *deadPool);
  Services& deadServices = deadEnv.services();
  http::Router down;
  down.use(LanguageMiddleware(deadServices));
  http::Group api = down.group("/api/v1");
  InitLanguage(api, deadServices);

  http::Response res = CallRouter(down, Req("GET", "/api/v1/translations/reload"));
  EXPECT_EQ(res.status, 500);
  // No language could be resolved either, so the message is its key.
  EXPECT_EQ(json::serialize(JsonBody(res)), R"({"message":"langs_not_loaded"})");
  res = CallRouter(down, Req("GET", "/api/v1/langs"));
  EXPECT_EQ(res.status, 400);
  EXPECT_EQ(json::serialize(JsonBody(res)), R"({"message":"message_nok"})");
  // Comes after the failed reload on purpose: the failure must not have emptied the dictionary.
  // The endpoint finds language 2 in memory, but the middleware could not look it up in the
  // database, so the message stays a key.
  res = CallRouter(down, Req("GET", "/api/v1/translations?lang_id=2&scope=Frontend"));
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(
      json::serialize(JsonBody(res)),
      R"({"message":"translations_loaded","items":{"2":{"Frontend":{"menu":{"home":"Home"}}}}})");
}

}  // namespace
}  // namespace qel::api
