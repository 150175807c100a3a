// Error answers by identity through wrap chains, and the envelope's optional members.
#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

#include "api/request_locals.hpp"
#include "api/response.hpp"
#include "api/translate.hpp"
#include "core/client_errors.hpp"
#include "http/router.hpp"
#include "i18n/translations_store.hpp"

namespace qel::api {
namespace {

// Each row is fixed to language 1 and scope "Backend", so a context with another language, or with
// none, finds no row and falls back to the key.
model::Translation row(std::string component, std::string key, std::string data) {
  model::Translation t;
  t.LangID = 1;
  t.Scope.Name = "Backend";
  t.Component.Name = std::move(component);
  t.Key = std::move(key);
  t.Data = std::move(data);
  return t;
}

class I18nErrorMapping : public ::testing::Test {
 protected:
  // Runs once before the first test here and fills the process-wide store that all four tests
  // share. No row exists for err_email_exists, and the "no translation" case depends on that gap:
  // adding one would change its expected message.
  static void SetUpTestSuite() {
    ASSERT_TRUE(i18n::TransStore().LoadTranslations({
        row("error", "err_user_not_found", "Nie ma takiego uzytkownika"),
        row("error", "err_internal_server_error", "Blad serwera"),
        row("error", "err_openai_bad_output", "Zla odpowiedz"),
        row("be", "message_ok", "OK"),
        row("error", "err_field_too_long", "Pole %s jest za dlugie"),
    }));
  }
  // The default of 1 matches the language of the loaded rows. Passing std::nullopt builds a
  // request without a language, and passing 2 one whose language has no rows.
  http::Context context(std::optional<std::uint64_t> lang = 1) {
    http::Context c(http::Request{}, router_);
    Locals(c).langID = lang;
    return c;
  }
  http::Router router_;
};

TEST_F(I18nErrorMapping, IdentityDecidesStatusAndMessage) {
  struct Case {
    std::string name;
    Error err;
    int status;
    std::string message;
  };
  // The look-alike cases carry the same words as a known error but not its identity, so they must
  // get 500 and the generic text. This guards against matching on text, which would let an
  // unrelated failure be answered as a client error.
  const std::vector<Case> cases = {
      {"the value", ErrUserNotFound, 400, "Nie ma takiego uzytkownika"},
      {"wrapped once", wrap("failed to find user", ErrUserNotFound), 400,
       "Nie ma takiego uzytkownika"},
      {"wrapped twice", wrap("login", wrap("database error", ErrUserNotFound)), 400,
       "Nie ma takiego uzytkownika"},
      {"same text, other identity", Error("user not found"), 500, "Blad serwera"},
      {"wrapping a look-alike", wrap("ctx", Error("invalid request body")), 500, "Blad serwera"},
      {"a database error", wrap("database error", Error("connection refused")), 500,
       "Blad serwera"},
      {"503 value", wrap("translate", ErrOpenAIBadOutput), 503, "Zla odpowiedz"},
      // No translation stored for this key: the key itself is the message.
      {"no translation", ErrEmailExists, 409, "error.err_email_exists"},
      // Particulars fill the message's verbs, through wraps too.
      {"with the field", Error(ErrFieldTooLong, {"name"}), 400, "Pole name jest za dlugie"},
      {"wrapped with the field", wrap("save", Error(ErrFieldTooLong, {"usage"})), 400,
       "Pole usage jest za dlugie"},
      {"without its particulars the verb is marked missing",
       wrap("ctx", Error(ErrFieldTooLong)), 400, "Pole %!s(MISSING) jest za dlugie"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    // RespondError writes status, body and header into the context, so each case gets a fresh one;
    // a shared context could let an earlier case's answer satisfy the checks.
    http::Context c = context();
    EXPECT_EQ(GetErrorStatus(tc.err), tc.status);
    EXPECT_EQ(GetErrorCode(c, tc.err), tc.message);
    ASSERT_TRUE(RespondError(c, tc.err));
    EXPECT_EQ(c.status(), tc.status);
    EXPECT_EQ(c.response().body,
              boost::json::serialize(boost::json::object{{"error", tc.message}}));
    EXPECT_EQ(c.responseHeader("Content-Type"), http::kJsonContentType);
  }
}

TEST_F(I18nErrorMapping, EveryTableValueMapsToItsOwnStatusAndKey) {
  http::Context c = context(std::nullopt);  // no language: messages are the keys
  // Walking the table itself means that a newly added value is covered without editing this test.
  for (const ErrorValue* v : kClientErrors) {
    Error wrapped = wrap("context", Error(*v));
    EXPECT_EQ(GetErrorStatus(wrapped), v->status) << v->key;
    EXPECT_EQ(GetErrorCode(c, wrapped), v->key);
  }
}

TEST_F(I18nErrorMapping, TranslateWithoutLanguageReturnsTheKey) {
  http::Context none = context(std::nullopt);
  EXPECT_EQ(T_(none, "message_ok"), "message_ok");
  http::Context pl = context(1);
  EXPECT_EQ(T_(pl, "message_ok"), "OK");
  http::Context other = context(2);
  // Language 2 is set but has no rows, which must end the same way as no language at all.
  EXPECT_EQ(T_(other, "message_ok"), "message_ok");
}

TEST_F(I18nErrorMapping, EnvelopeWritesOnlyPresentMembersInOrder) {
  struct Case {
    std::string name;
    Response r;
    std::string want;
  };
  // An empty message counts as absent, while a count of 0 or an empty list is written once its
  // optional holds a value. The tests tell "zero" from "not given" this way.
  const std::vector<Case> cases = {
      {"count 0 made present", {"", std::nullopt, GetNil<std::int64_t>(0)}, R"({"count":0})"},
      {"nothing", {}, "{}"},
      {"message and a negative count", {"m", std::nullopt, GetNil<std::int64_t>(-7)},
       R"({"message":"m","count":-7})"},
      {"items and count without a message",
       {"", GetNil<boost::json::value>(boost::json::array{1, "x"}), GetNil<std::int64_t>(0)},
       R"({"items":[1,"x"],"count":0})"},
      {"empty list is written",
       {"", GetNil<boost::json::value>(boost::json::array{}), std::nullopt},
       R"({"items":[]})"},
      {"all three",
       {"m", GetNil<boost::json::value>(boost::json::object{{"status", "success"}}), 2},
       R"({"message":"m","items":{"status":"success"},"count":2})"},
  };
  for (const Case& tc : cases) {
    // ToJson followed by serialize and the direct Serialize are two routes to the same text, so
    // both are held to one expected string, member order included.
    EXPECT_EQ(boost::json::serialize(ToJson(tc.r)), tc.want) << tc.name;
    EXPECT_EQ(Serialize(tc.r), tc.want) << tc.name;
    // The same envelope with its items given as ready JSON text.
    if (tc.r.items) {
      Response pre = tc.r;
      pre.itemsJson = std::make_shared<const std::string>(boost::json::serialize(*pre.items));
      // The text has to be made from items before this reset, since afterwards the optional is
      // empty. With items gone, itemsJson is the sole source of the member.
      pre.items.reset();
      EXPECT_EQ(Serialize(pre), tc.want) << tc.name;
      // ToJson has to embed the ready text as a JSON value; kept as a string, it would come out
      // quoted and escaped.
      EXPECT_EQ(boost::json::serialize(ToJson(pre)), tc.want) << tc.name;
    }
  }
  // The message holds a real quote and a real newline, which must be escaped, while the ready "{}"
  // must go in untouched.
  Response quoted{"say \"hi\"\n", std::nullopt, std::nullopt,
                  std::make_shared<const std::string>("{}")};
  EXPECT_EQ(Serialize(quoted), R"({"message":"say \"hi\"\n","items":{}})");
  http::Context c = context();
  // The status goes to the context and not into the envelope, so the JSON below holds just message
  // and count.
  Response r = Make(c, 201, std::nullopt, 3, "made");
  EXPECT_EQ(c.status(), 201);
  EXPECT_EQ(boost::json::serialize(ToJson(r)), R"({"message":"made","count":3})");
}

}  // namespace
}  // namespace qel::api
